#pragma once

#include "ProfilerDelegate_Protocol.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

class AlertPresenter;

// Where the profiler finds the facts of this computer. The defaults are the system's own; tests
// point them at folders of their own.
struct ProfilerSources {
  QString productNamePath = QStringLiteral("/sys/class/dmi/id/product_name");
  QString sysVendorPath = QStringLiteral("/sys/class/dmi/id/sys_vendor");
  QString osReleasePath = QStringLiteral("/etc/os-release");
  QString cpuInfoPath = QStringLiteral("/proc/cpuinfo");
  QString memInfoPath = QStringLiteral("/proc/meminfo");
  QString systemLogFolder = QStringLiteral("/var/log");       // syslog.9.gz … syslog.2.gz, syslog.1, syslog
  QString systemCrashFolder = QStringLiteral("/var/crash");
  QString userCrashFolder;         // our own crash reports; none when empty
  QString actionsFolder;           // the Actions folder beside the program
  QString preferencesFilePath;     // the defaults INI
  QString videoDevicesPath;        // the video device settings, when there are any
  QString deviceSettingsPlistPath; // the device settings list, when there is one
  QString zipProgram = QStringLiteral("zip");              // looked up in PATH
  QString journalProgram = QStringLiteral("journalctl");   // looked up in PATH
  QString unameProgram = QStringLiteral("uname");
  QString lsblkProgram = QStringLiteral("lsblk");
};

// Gathers what support needs: the computer's profile and model, the form's values, and copies of
// documents, scripts, preferences, crash reports and logs into a support folder. Every outside
// program runs as its own process with an argument list, never through a shell; answers reach
// the delegate on the main thread.
class Profiler : public QObject {
  Q_OBJECT

 public:
  // initWithDelegate: — name and version are the delegate's "bundleName" and "bundleVersion".
  Profiler(ProfilerDelegate_Protocol* delegate, ProfilerSources sources = {}, QObject* parent = nullptr);
  ~Profiler() override;

  ProfilerDelegate_Protocol* delegate() const { return delegate_; }
  void setDelegate(ProfilerDelegate_Protocol* delegate) { delegate_ = delegate; }
  const ProfilerSources& sources() const { return sources_; }
  void setSources(const ProfilerSources& sources) { sources_ = sources; }
  // Shows the alert of a failed log copy; none shows nothing.
  void setAlertPresenter(AlertPresenter* alerts) { alerts_ = alerts; }

  // The form's values. The first five come back JSON-safe, "" when never set.
  QString yourName() const;
  QString yourCompany() const;
  QString endUserCompany() const;
  QString email() const;
  QString title() const;
  void setYourName(const QString& value);
  void setYourCompany(const QString& value);
  void setEndUserCompany(const QString& value);
  void setTitle(const QString& value);
  void setEmail(const QString& value);  // every space removed
  QString problemDescription() const;
  void setProblemDescription(const QString& value);
  QString requesterType() const;
  void setRequesterType(const QString& value);
  bool agree() const { return agree_; }
  void setAgree(bool value) { agree_ = value; }
  bool alreadySearchedInDB() const { return alreadySearchedInDB_; }
  void setAlreadySearchedInDB(bool value) { alreadySearchedInDB_ = value; }
  // The occurrence date; 1 January 1970 UTC when none is set. Cleared with an invalid date.
  QDateTime occuredDate() const;
  bool hasOccuredDate() const;
  void setOccuredDate(const QDateTime& date);
  QStringList& documentsInvolved() { return documentsInvolved_; }
  void setPaylistInvolved(const QStringList& paths) { documentsInvolved_ = paths; }
  QStringList supportFilesPath() const { return supportFilesPath_; }
  void setSupportFilesPath(const QStringList& paths) { supportFilesPath_ = paths; }

  QString applicationName() const { return applicationName_; }
  void setApplicationName(const QString& value) { applicationName_ = value; }
  QString version() const { return version_; }
  void setVersion(const QString& value) { version_ = value; }
  // "unknown_device" until the hardware answers; none when it named no model.
  std::optional<QString> deviceModelName() const { return deviceModelName_; }
  void setDeviceModelName(const std::optional<QString>& value) { deviceModelName_ = value; }
  // The gathered profile (a property-list array); none when gathering failed.
  std::optional<QVariantList> xmlSystemProfile() const { return xmlSystemProfile_; }

  static QString makeStringComplientForJsonFormat(const QString& text);
  static bool dateIsBetweenDate(const QDateTime& date, const QDateTime& start, const QDateTime& end);
  static std::optional<QString> stringBetween(const QString& start, const QString& text, QChar endChar);

  // Asynchronous; answered with deviceModelNameRetrieved / systemProfileRetrieved.
  void getDeviceModelName();
  void gatherXmlSystemProfileThread();

  // The copies into the support folder F, in the order the wizard calls them.
  void copyDocumentsInvolvedFilesAtPath(const QString& folder);
  void copyActionsFolderToPath(const QString& folder);
  void copyPreferencesFilesAtPath(const QString& folder);
  void copyVideoDevicesPath(const QString& folder);
  void copyCrashLogToPath(const QString& folder);
  void copySystemLogsToPath(const QString& folder);
  void copySupportFilesAtPath(const QString& folder);
  void copyAjaDeviceSettingsAtPath(const QString& folder);
  // The system journal from the day before the occurrence, as the user, into
  // "SystemLogs_yyyy-MM-dd.log"; answered with logsCollected / retrieveLogsFailed.
  void collectLogsToPath(const QString& folder);
  // Whether collectLogsToPath can run here (the journal program is installed).
  bool canCollectLogs() const;
  // "zip -r -X <zipFileName> ./<folderName>" in parentFolder; answered with supportFolderZipped
  // or supportFolderZipFailed.
  void zipSupportFolder(const QString& parentFolder, const QString& folderName, const QString& zipFileName);

  void supportFolderZipped();
  void systemProfileRetrieved();
  void showErrorRetrievingFilesAlert();

 private:
  // How one outside program ended: not started (not found or could not start), a crash, or an
  // exit status; `output` is its standard output when it was kept.
  struct ProgramResult {
    bool started = false;
    bool crashed = false;
    int exitCode = 0;
    QByteArray output;
  };
  struct ProgramOptions {
    QString workingDirectory;
    QString standardOutputFile;  // streamed there when set
    bool keepOutput = false;     // kept in memory, at most kKeptOutputLimit bytes, when no file
    int timeoutMs = 0;           // killed after this long when above 0
  };
  static constexpr qsizetype kKeptOutputLimit = 4 * 1024 * 1024;
  // Starts `program` (looked up in PATH) with `arguments`, never through a shell; `done` runs on
  // the main thread from the event loop, never inside this call.
  void runProgram(const QString& program, const QStringList& arguments, const ProgramOptions& options,
                  std::function<void(const ProgramResult&)> done);
  // Runs `work` from the event loop, unless the profiler is gone by then.
  void post(std::function<void()> work);
  void finishSystemProfile(const QVariantList& entries);

  ProfilerDelegate_Protocol* delegate_;  // not owned
  ProfilerSources sources_;
  AlertPresenter* alerts_ = nullptr;     // not owned
  QString applicationName_;
  QString version_;
  std::optional<QString> deviceModelName_ = QStringLiteral("unknown_device");
  std::optional<QVariantList> xmlSystemProfile_;
  QString yourName_, yourCompany_, endUserCompany_, email_, title_, problemDescription_, requesterType_;
  bool agree_ = false;
  bool alreadySearchedInDB_ = false;
  QDateTime occuredDate_;
  QStringList documentsInvolved_;
  QStringList supportFilesPath_;
};
