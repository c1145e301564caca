// caldrane-probe version-check: the check for a newer version against a feed, as the program
// runs it at launch; prints what it decided and the notification it would show, as one JSON line.
#include "ProbeCommands.h"

#include "LatestVersionCheck.h"
#include "VarnokApplication.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {

constexpr const char* kPrefix = "version-check";

// A JSON string, number or array as one piece of text.
QByteArray json(const QJsonValue& value) {
  // A QJsonDocument holds only an array or an object at the top, so the value is wrapped in an
  // array and the outer brackets are cut off again: ["a"] becomes "a". Quoting and escaping are
  // thus left to Qt.
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}

// Joined by hand, which keeps title first and opens last; a QJsonObject would sort the keys. Every
// value from outside must pass through json(), or a quote in it would break the line.
QByteArray reportLine(const std::optional<LatestVersionCheck::Notification>& notification) {
  if (!notification) return R"({"decision": "none", "notification": null})";
  QByteArray buttons = "[";
  // The array starts as a single bracket, so a size above 1 means a button is already there and a
  // comma is due.
  for (const QString& button : notification->buttons) buttons += (buttons.size() > 1 ? ", " : "") + json(button);
  buttons += ']';
  return R"({"decision": "notify", "notification": {"title": )" + json(notification->title) +
         R"(, "subtitle": )" + json(notification->subtitle) + R"(, "informative": )" + json(notification->informative) +
         R"(, "buttons": )" + buttons + R"(, "opens": )" + json(notification->opens) + "}}";
}

// A feed is read over the web only.
bool isWebFeed(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() && (url.scheme() == "http" || url.scheme() == "https");
}

}  // namespace

// The facts start as the program's own, and the options replace them one by one.
int runVersionCheckCommand(const QStringList& arguments, FILE* out, FILE* err) {
  QString feed;
  QString identifier = QStringLiteral("caldrane");
  LatestVersionCheck::Facts facts;
  facts.bundleName = VarnokApplication::applicationBundleName();
  facts.localVersion = VarnokApplication::applicationBundleVersion();
  facts.systemCode = LatestVersionCheck::systemCode();
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    // Makes each arguments[++i] below stay in range: an option in last place is refused here, and
    // a last argument without dashes matches no option.
    if (!hasValue && argument.startsWith("--"))
      return refuseArguments(err, kPrefix, QStringLiteral("%1 needs a value").arg(argument));
    if (argument == "--feed") {
      feed = arguments[++i];
    } else if (argument == "--app-id") {
      identifier = arguments[++i];
    } else if (argument == "--version") {
      facts.localVersion = arguments[++i];
    } else if (argument == "--system-code") {
      bool ok = false;
      facts.systemCode = arguments[++i].toInt(&ok);
      if (!ok) return refuseArguments(err, kPrefix, QStringLiteral("bad system code '%1'").arg(arguments[i]));
    } else if (argument == "--site") {
      facts.productWebSiteAddress = arguments[++i];
    } else if (argument == "--download") {
      facts.applicationDownloadURL = arguments[++i];
    } else {
      return refuseArguments(err, kPrefix, QStringLiteral("unknown argument '%1'").arg(argument));
    }
  }
  // An empty value given to --feed counts as no feed.
  if (feed.isEmpty()) return refuseArguments(err, kPrefix, QStringLiteral("give the feed's address with --feed URL"));
  if (!isWebFeed(QUrl(feed)))
    return refuseArguments(err, kPrefix, QStringLiteral("the feed must be an http or https address: '%1'").arg(feed));
  if (identifier.isEmpty()) return refuseArguments(err, kPrefix, QStringLiteral("--app-id needs a value"));

  QEventLoop loop;
  // Stays empty when the check finds nothing to show, and reportLine then prints the decision
  // none.
  std::optional<LatestVersionCheck::Notification> answer;
  // Declared after the loop and the answer, so it is destroyed before them; its callback refers to
  // both.
  LatestVersionCheck check;
  check.start(feed, identifier, facts, [&](std::optional<LatestVersionCheck::Notification> notification) {
    answer = std::move(notification);
    loop.quit();
  });
  // The check may be over by the time start returns. A quit before exec has no effect, so entering
  // the loop then would wait for ever.
  if (check.isRunning()) loop.exec();
  const QByteArray line = reportLine(answer);
  std::fwrite(line.constData(), 1, size_t(line.size()), out);
  std::fputc('\n', out);
  std::fflush(out);
  // Both decisions exit with 0; a script has to read the printed line to tell them apart.
  return 0;
}
