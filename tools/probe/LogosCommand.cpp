// caldrane-probe logos: the logo folder and the folder watch as the program runs them, without the
// rest of the program: sets the logo folder (then at once a second one) and the Actions folder, and
// prints each posted list of logo names and each reload of the scripts as a JSON line.
#include "ProbeCommands.h"

#include "DispatchQueue.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"
#include "WatchedFolders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cmath>

namespace {

// One JSON line, "t" (epoch milliseconds) first, flushed at once.
void printLine(FILE* out, const QJsonObject& line) {
  QByteArray rest = QJsonDocument(line).toJson(QJsonDocument::Compact);
  rest.remove(0, 1);  // the opening brace
  std::fprintf(out, "{\"t\":%lld,%s\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()), rest.constData());
  std::fflush(out);
}

int usage(FILE* err, const QString& message) {
  std::fprintf(err, "caldrane-probe logos: %s\nusage: caldrane-probe logos DIR [--then DIR2] [--actions ADIR] [--follow S]\n",
               message.toUtf8().constData());
  return 2;
}

}  // namespace

int runLogosCommand(const QStringList& arguments, FILE* out, FILE* err) {
  QString first;
  QString then;
  QString actions;
  double follow = 0;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--then" || argument == "--actions" || argument == "--follow") {
      if (!hasValue) return usage(err, QStringLiteral("%1 needs a value").arg(argument));
      const QString value = arguments[++i];
      if (argument == "--then") {
        then = value;
      } else if (argument == "--actions") {
        actions = value;
      } else {
        bool ok = false;
        follow = value.toDouble(&ok);
        if (!ok || !std::isfinite(follow) || follow < 0) return usage(err, QStringLiteral("bad --follow '%1'").arg(value));
      }
    } else if (argument.startsWith("--")) {
      return usage(err, QStringLiteral("unknown option '%1'").arg(argument));
    } else if (first.isEmpty()) {
      first = argument;
    } else {
      return usage(err, QStringLiteral("one folder only (more with --then)"));
    }
  }
  if (first.isEmpty()) return usage(err, QStringLiteral("no folder given"));
  DispatchQueue::attachMainQueue();

  // Private defaults and centre: the probe changes nothing of the program's.
  UserDefaults defaults{QString()};
  NotificationCenter center;
  bool armed = false;
  bool ending = false;
  WatchedFolders::Environment environment;
  environment.defaults = &defaults;
  environment.center = &center;
  environment.log = [err](const QString& message) {
    std::fprintf(err, "%s\n", message.toUtf8().constData());
    std::fflush(err);
  };
  environment.actionsFolderPath =
      actions.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Actions")) : actions;
  environment.loadActions = [out] { printLine(out, {{QStringLiteral("loadActions"), true}}); };
  environment.logoFilenamesDidChange = [&](const QStringList& names) {
    printLine(out, {{QStringLiteral("logoFilenames"), QJsonArray::fromStringList(names)}});
    // The first post once the last folder is set is its scan's: results of earlier folders are dropped.
    if (armed && !ending) {
      ending = true;
      QTimer::singleShot(std::chrono::milliseconds(std::llround(follow * 1000)), [] { QCoreApplication::exit(0); });
    }
  };
  WatchedFolders folders(std::move(environment));
  folders.setLogoFolderPath(first);
  if (!then.isEmpty()) folders.setLogoFolderPath(then);
  armed = true;
  return QCoreApplication::exec();
}
