/*
 * Decides whether a published feed offers a version newer than the local one, and words the
 * notification for it. The decision is made by static functions that work from their arguments:
 * feed bytes go through readFeed(), isNewer() and minimumSystemCode() to notificationForVersion().
 * start() puts a Reader on a worker thread, where the download and the decision run. The Reader
 * posts the outcome back to finish() on the check's thread, which calls the caller's function. The
 * Reader holds a bare pointer to the check, so the destructor waits for the worker before the
 * check goes.
 */
#include "LatestVersionCheck.h"

#include "SupportApplicationInfo.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <pugixml.hpp>

#include <algorithm>
#include <climits>
#include <string>

namespace {

// The integer a text starts with, after white space and an optional sign; 0 when there is none.
int leadingInteger(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Digits stop at the first other character, so "12b3" gives 12 and "b3" gives 0.
    value = value * 10 + (text[i].unicode() - u'0');
    // Tested after each digit, so the sum cannot overflow however long the text is; a number too
    // large sticks at the end of the int range.
    if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;
  }
  return int(negative ? -value : value);
}

// The text of an element and everything below it.
void appendText(const pugi::xml_node& node, std::string& text) {
  for (const pugi::xml_node& child : node.children()) {
    // Text and CDATA are joined in document order; comments and processing instructions add
    // nothing.
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      text += child.value();
    else if (child.type() == pugi::node_element)
      appendText(child, text);
  }
}

}  // namespace

int LatestVersionCheck::versionNumber(const QString& text) {
  const QStringList pieces = text.split(u'.');
  if (pieces.size() < 2) return 0;
  // "2.3.4" gives 20304 and "2.3b4" gives 20300, the beta part being dropped. Numbers order like
  // versions as long as the second and third pieces stay below 100: "1.100" gives 20000, the same
  // as "2.0".
  long long number = 10000LL * leadingInteger(pieces[0]) + 100LL * leadingInteger(pieces[1]);
  if (pieces.size() > 2) number += leadingInteger(pieces[2]);
  return int(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

bool LatestVersionCheck::isBeta(const QString& text) { return text.contains(u'b', Qt::CaseInsensitive); }

int LatestVersionCheck::betaNumber(const QString& text) {
  const qsizetype b = text.indexOf(u'b', 0, Qt::CaseInsensitive);
  // "2.3b4" gives 4. A bare "2.3b" gives 0, as a release does, so isBeta() is needed to tell the
  // two apart.
  return b < 0 ? 0 : leadingInteger(QStringView(text).mid(b + 1));
}

bool LatestVersionCheck::isNewer(const QString& local, const QString& remote) {
  const int localNumber = versionNumber(local);
  const int remoteNumber = versionNumber(remote);
  const bool remoteIsBeta = isBeta(remote);
  // A local release ignores betas altogether: 2.3 is told of 2.4 but not of 2.4b1.
  if (!isBeta(local)) return !remoteIsBeta && remoteNumber > localNumber;
  if (remoteNumber < localNumber) return false;
  // The remote number is at least the local one here. For a local 2.3b4, 2.3b5 passes by its beta
  // number, 2.3 as a release and 2.4b1 by its greater number; 2.3b4 itself fails all three tests.
  return betaNumber(remote) > betaNumber(local) || !remoteIsBeta || remoteNumber != localNumber;
}

std::optional<int> LatestVersionCheck::minimumSystemCode(const QString& minimumSystemVersion) {
  const QStringList pieces = minimumSystemVersion.split(u'.');
  if (pieces.size() < 2) return std::nullopt;
  // "10.13.6" gives 1013, since a third piece is not looked at. It has to use the same scale as
  // systemCode(), because notificationForVersion() compares the two.
  return int(std::clamp<long long>(100LL * leadingInteger(pieces[0]) + leadingInteger(pieces[1]), INT_MIN, INT_MAX));
}

std::optional<LatestVersionCheck::FeedItem> LatestVersionCheck::readFeed(const QByteArray& document) {
  pugi::xml_document xml;
  if (!xml.load_buffer(document.constData(), size_t(document.size()))) return std::nullopt;
  pugi::xpath_node_set items;
  // pugixml reports a failed XPath query by throwing; that is turned into "no item" here so that
  // it cannot escape into the worker's event loop.
  try {
    items = xml.select_nodes("//rss/channel/item");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (items.empty()) return std::nullopt;
  const pugi::xml_node item = items.first().node();
  FeedItem found;
  // pugixml does not resolve namespaces, so the prefix is matched as plain text, and a feed that
  // binds another prefix is not recognised. An element without text gives an empty string, not a
  // missing value.
  if (const pugi::xml_node minimum = item.child("sparkle:minimumSystemVersion")) {
    std::string text;
    appendText(minimum, text);
    found.minimumSystemVersion = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
  }
  if (const pugi::xml_node enclosure = item.child("enclosure")) {
    if (const pugi::xml_attribute version = enclosure.attribute("sparkle:shortVersionString"))
      found.shortVersionString = QString::fromUtf8(version.value());
  }
  return found;
}

QString LatestVersionCheck::pageToOpen(const QString& applicationDownloadURL, const QString& productWebSiteAddress) {
  return applicationDownloadURL.size() < 11 ? productWebSiteAddress : applicationDownloadURL;
}

LatestVersionCheck::Notification LatestVersionCheck::notificationForVersion(const QString& remoteVersion,
                                                                            int minimumCode, const Facts& facts) {
  Notification notification;
  // Equal codes count as compatible: a minimum of 1013 is refused on 1012 and accepted on 1013.
  if (minimumCode > facts.systemCode) {
    // The two-argument arg() fills both places in one pass, so a "%2" inside the version text is
    // not replaced in turn.
    notification.title = QStringLiteral("Version %1 of %2 is now available").arg(remoteVersion, facts.bundleName);
    notification.subtitle = QStringLiteral("But it is not compatible with your macOS version.");
    notification.informative = QStringLiteral("Please consider upgrading your version of macOS.");
  } else {
    notification.title = QStringLiteral("Version %1 of %2 is now available!").arg(remoteVersion, facts.bundleName);
    notification.informative =
        QStringLiteral("Please visit ") + facts.productWebSiteAddress + QStringLiteral(" in order to upgrade.");
    notification.buttons = {QStringLiteral("Upgrade"), QStringLiteral("Close")};
  }
  notification.opens = pageToOpen(facts.applicationDownloadURL, facts.productWebSiteAddress);
  return notification;
}

std::optional<LatestVersionCheck::Notification> LatestVersionCheck::notificationForFeed(const QByteArray& document,
                                                                                        const Facts& facts) {
  const std::optional<FeedItem> item = readFeed(document);
  if (!item) return std::nullopt;
  const QString remote = item->shortVersionString.value_or(QString());
  if (!isNewer(facts.localVersion, remote)) return std::nullopt;
  // Without a usable minimum system version nothing is announced, even when the version is newer.
  if (!item->minimumSystemVersion) return std::nullopt;
  const std::optional<int> minimumCode = minimumSystemCode(*item->minimumSystemVersion);
  if (!minimumCode) return std::nullopt;
  return notificationForVersion(remote, *minimumCode, facts);
}

// A slash in the identifier becomes "%2F". The encoded text is plain ASCII, so reading it as
// Latin-1 loses nothing.
QString LatestVersionCheck::feedURL(const QString& feedAddress, const QString& identifier) {
  // The identifier stays one path segment whatever it holds.
  return feedAddress + QStringLiteral("/api/2/apps/") + QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

int LatestVersionCheck::systemCode(const QString& osReleasePath) {
  const QStringList pieces = SupportApplicationInfo::macOSVersionString(osReleasePath).split(u'.');
  // split() returns at least one piece even for an empty text, so first() is valid. "24.04" gives
  // 2404 and "12" gives 1200.
  if (pieces.first().isEmpty()) return 0;
  return 100 * leadingInteger(pieces[0]) + (pieces.size() > 1 ? leadingInteger(pieces[1]) : 0);
}

// Downloads and reads the feed on the check's thread, then posts the answer to the check.
class LatestVersionCheck::Reader : public QObject {
 public:
  Reader(LatestVersionCheck* check, const QUrl& url, const Facts& facts) : check_(check), url_(url), facts_(facts) {}

  void fetch() {
    // Created here rather than in the constructor, which runs on the check's thread; the manager
    // has to belong to the thread that uses it.
    network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url_);
    request.setTransferTimeout(kTransferTimeoutMilliseconds);
    // No cookies are sent or stored, and the cache is neither read nor written, so the answer
    // comes from the network each time.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    reply_ = network_->get(request);
    // An endless answer stops early.
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
      // abort() makes the reply finish with an error, so an oversized feed still ends in replied()
      // and gives no notification.
      if (received > kLargestFeed && reply_) reply_->abort();
    });
    connect(reply_, &QNetworkReply::finished, this, [this] { replied(); });
  }

  void abort() {
    // Set before the reply is aborted, because abort() can run replied() at once, and that must
    // already see the flag.
    aborted_ = true;
    if (reply_) reply_->abort();
  }

 private:
  void replied() {
    std::optional<Notification> notification;
    if (!aborted_ && reply_->error() == QNetworkReply::NoError) {
      // One byte more than the limit is asked for, which tells a feed of exactly the limit, still
      // accepted, from a longer one.
      const QByteArray document = reply_->read(kLargestFeed + 1);
      if (document.size() <= kLargestFeed) notification = notificationForFeed(document, facts_);
    }
    // Deferred, because this runs inside a signal of the reply itself.
    reply_->deleteLater();
    network_->deleteLater();
    if (!aborted_) {
      LatestVersionCheck* check = check_;
      QMetaObject::invokeMethod(check, [check, notification] { check->finish(notification); }, Qt::QueuedConnection);
    }
    // Ends the worker's event loop on every path; without it the destructor's wait() would not
    // return.
    QThread::currentThread()->quit();
  }

  LatestVersionCheck* check_;  // waits for this thread before it goes
  QUrl url_;
  Facts facts_;
  QNetworkAccessManager* network_ = nullptr;
  QPointer<QNetworkReply> reply_;
  bool aborted_ = false;
};

LatestVersionCheck::LatestVersionCheck(QObject* parent) : QObject(parent) {}

LatestVersionCheck::~LatestVersionCheck() {
  if (!thread_) return;
  Reader* reader = reader_;
  // Queued so that it runs on the reader's own thread. If that thread has already ended, the call
  // is simply not delivered.
  QMetaObject::invokeMethod(reader, [reader] { reader->abort(); }, Qt::QueuedConnection);
  thread_->wait();
  // Deleted only after wait(), when no event can still be running in the reader.
  delete reader_;
  delete thread_;
}

bool LatestVersionCheck::isRunning() const { return started_ && !done_; }

void LatestVersionCheck::start(const QString& feedAddress, const QString& identifier, const Facts& facts,
                               std::function<void(std::optional<Notification>)> finished) {
  // A second call is dropped together with its callback, which never runs.
  if (started_) return;
  started_ = true;
  finished_ = std::move(finished);
  const QUrl url(feedURL(feedAddress, identifier));
  if (identifier.isEmpty() || feedAddress.isEmpty() || !url.isValid()) {
    // Posted rather than called, so the callback does not run before start() has returned.
    QMetaObject::invokeMethod(this, [this] { finish(std::nullopt); }, Qt::QueuedConnection);
    return;
  }
  thread_ = new QThread;
  thread_->setObjectName(QStringLiteral("versionCheck"));
  // Made without a parent, since moveToThread() refuses an object that has one.
  reader_ = new Reader(this, url, facts);
  reader_->moveToThread(thread_);
  Reader* reader = reader_;
  // May be posted before the thread runs: the event waits in the reader's queue until the loop
  // starts.
  QMetaObject::invokeMethod(reader, [reader] { reader->fetch(); }, Qt::QueuedConnection);
  thread_->start();
}

void LatestVersionCheck::finish(std::optional<Notification> notification) {
  if (done_) return;
  done_ = true;
  // Moved to a local first, so the callback and what it captured are released when this returns.
  // No member is read after the call, and isRunning() is already false inside it.
  std::function<void(std::optional<Notification>)> finished = std::move(finished_);
  finished_ = nullptr;
  if (finished) finished(std::move(notification));
}
