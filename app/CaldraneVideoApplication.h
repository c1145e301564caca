#pragma once

#include "VarnokApplication.h"

#include <QString>

#include <cstdint>

class ApplicationDelegate;

// The program's application object. A request to quit (Ctrl+Q, the last window closed, the
// session ending) goes to the application delegate's quit review instead of ending the event loop
// at once; the delegate ends it when the review lets the program go.
class CaldraneVideoApplication : public VarnokApplication {
  Q_OBJECT

 public:
  CaldraneVideoApplication(int& argc, char** argv);

  // The end-user agreement version the agreement window compares with the accepted one.
  static uint16_t applicationVersion() { return 30; }
  static QString applicationAdditionalLicenseInfo();

  // The wizard offers the documents-involved view, and the support folder holds the documents.
  bool showInvolvedDocumentsView() override { return true; }
  // F/"KLDVT Log DATE.log" and F/"KLDVT DATE.log" for the day and the day before, then the user
  // default "ScheduleFilePath" when it is set.
  QStringList supportFilePathsWithDate(const QDateTime& date) override;

  // Not owned; none until the program installs it.
  ApplicationDelegate* applicationDelegate() const { return delegate_; }
  void setApplicationDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }

 protected:
  bool event(QEvent* event) override;

 private:
  ApplicationDelegate* delegate_ = nullptr;
};
