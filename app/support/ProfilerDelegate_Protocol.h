#pragma once

#include <QVariantMap>

// What the profiler tells the contact-support wizard. Every answer arrives on the main thread.
class ProfilerDelegate_Protocol {
 public:
  virtual ~ProfilerDelegate_Protocol() = default;
  virtual void systemProfileRetrieved() {}
  // The zip command ended with exit status 0.
  virtual void supportFolderZipped() {}
  // The zip command could not run (127) or ended with another status; nothing was zipped.
  virtual void supportFolderZipFailed(int exitStatus) { (void)exitStatus; }
  virtual void ticketListingRetrieved() {}
  virtual void deviceModelNameRetrieved() {}
  virtual void logsCollected() {}
  virtual void retrieveLogsFailed() {}
  // The application information dictionary ("bundleName", "bundleVersion", "macOSVersionString",
  // "contactSupportVersion").
  virtual QVariantMap applicationInfo() = 0;
};
