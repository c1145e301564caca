#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QThread;

// The check for a newer published version: the version numbers, the decision, the feed and the
// notification that announces a newer version. The feed is read on a worker thread of the check's
// own; the answer comes back on the thread that started it.
class LatestVersionCheck : public QObject {
  Q_OBJECT

 public:
  // What announces a newer version.
  struct Notification {
    QString title;
    QString subtitle;
    QString informative;
    QStringList buttons;  // "Upgrade", "Close"; none for a version this system cannot run
    QString opens;        // the page a click or the Upgrade button opens
    bool operator==(const Notification&) const = default;
  };
  // What the check compares the feed with.
  struct Facts {
    QString bundleName;
    QString localVersion;  // the bundle's short version text
    int systemCode = 0;    // this system's code (systemCode())
    QString productWebSiteAddress;
    QString applicationDownloadURL;
  };
  // The first item of the feed.
  struct FeedItem {
    std::optional<QString> minimumSystemVersion;  // trimmed; none without the element
    std::optional<QString> shortVersionString;    // none without the enclosure or its attribute
  };

  // "A.B[.C]": A × 10000 + B × 100 + C, each piece's leading integer; fewer than two pieces give 0.
  static int versionNumber(const QString& text);
  // A "b" in the text, in either case.
  static bool isBeta(const QString& text);
  // The leading integer after the first "b"; 0 for a release.
  static int betaNumber(const QString& text);
  // Whether `remote` is announced to a program at `local`: a release sees greater releases only;
  // a beta sees the release of its number, later betas of its number and any greater number.
  static bool isNewer(const QString& local, const QString& remote);
  // First piece × 100 + second; none with fewer than two pieces.
  static std::optional<int> minimumSystemCode(const QString& minimumSystemVersion);
  // The first "//rss/channel/item" of an RSS document; none when it does not parse or has no item.
  static std::optional<FeedItem> readFeed(const QByteArray& document);
  // The notification a feed document asks for, or none.
  static std::optional<Notification> notificationForFeed(const QByteArray& document, const Facts& facts);
  // The notification for a newer version `remoteVersion` that needs `minimumCode`.
  static Notification notificationForVersion(const QString& remoteVersion, int minimumCode, const Facts& facts);
  // The page a notification opens: the download page, or the web site when the download address
  // has fewer than 11 characters.
  static QString pageToOpen(const QString& applicationDownloadURL, const QString& productWebSiteAddress);
  // `feedAddress` + "/api/2/apps/" + the identifier as one path segment (percent-encoded).
  static QString feedURL(const QString& feedAddress, const QString& identifier);
  // VERSION_ID "A.B" or "A" of the os-release file as A × 100 + B; 0 without one.
  static int systemCode(const QString& osReleasePath = QStringLiteral("/etc/os-release"));

  // Longest a feed download may take, and the most of it that is read.
  static constexpr int kTransferTimeoutMilliseconds = 60000;
  static constexpr qint64 kLargestFeed = 4 * 1024 * 1024;

  explicit LatestVersionCheck(QObject* parent = nullptr);
  // Stops a download under way and waits for the worker thread.
  ~LatestVersionCheck() override;
  LatestVersionCheck(const LatestVersionCheck&) = delete;
  LatestVersionCheck& operator=(const LatestVersionCheck&) = delete;

  // Reads the feed at feedURL(feedAddress, identifier) and decides. `finished` runs once on this
  // object's thread: with the notification, or none for an older version and for every failure
  // (no identifier, no network, a feed that does not parse). Once per object.
  void start(const QString& feedAddress, const QString& identifier, const Facts& facts,
             std::function<void(std::optional<Notification>)> finished);
  bool isRunning() const;

 private:
  class Reader;
  void finish(std::optional<Notification> notification);

  QThread* thread_ = nullptr;  // owned
  Reader* reader_ = nullptr;   // owned; lives on thread_
  std::function<void(std::optional<Notification>)> finished_;
  bool started_ = false;
  bool done_ = false;
};
