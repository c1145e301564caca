// caldrane-probe tcp: the program's TCP command client against a peer, step by step. Prints the
// client's status changes, each reply as the sender receives it, then what is still queued, the
// client's release and the time taken. The client's log lines go to standard error.
#include "ProbeCommands.h"

#include "TCPCommunicator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>

#include <cmath>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace {

constexpr const char* kPrefix = "tcp";
// Returned when a replies step ends short of its count, whether its deadline passed or the client
// closed with nothing queued.
constexpr int kTimeoutExitCode = 3;

// The text is held with its escapes already replaced, so it is what goes to the client.
struct SendStep {
  QString text;
};
struct WaitStep {
  int milliseconds;
};
// The count is a total since the start of the run, not since the previous step: after replies:2
// has been met, another replies:2 passes at once and replies:3 waits for one more.
struct RepliesStep {
  int count;
};
struct CloseStep {};
using Step = std::variant<SendStep, WaitStep, RepliesStep, CloseStep>;

// The value of one hexadecimal digit in either case, so 'b' and 'B' both give 11; none for other
// characters.
std::optional<int> hexDigit(QChar character) {
  const char16_t c = character.unicode();
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// TEXT with \r, \n, \t, \\ and \xHH (the character U+00HH) replaced.
std::optional<QString> unescaped(const QString& text) {
  QString result;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != u'\\') {
      result += text[i];
      continue;
    }
    // The increment moves on to the letter after the backslash. A backslash that ends the text has
    // none, and the whole text is refused.
    if (++i >= text.size()) return std::nullopt;
    switch (text[i].unicode()) {
      case 'r':
        result += u'\r';
        break;
      case 'n':
        result += u'\n';
        break;
      case 't':
        result += u'\t';
        break;
      case '\\':
        result += u'\\';
        break;
      case 'x': {
        // Each digit's position is checked before it is read, so a text ending in \x4 finds no low
        // digit and is refused instead of being read past its end.
        const std::optional<int> high = i + 1 < text.size() ? hexDigit(text[i + 1]) : std::nullopt;
        const std::optional<int> low = i + 2 < text.size() ? hexDigit(text[i + 2]) : std::nullopt;
        if (!high || !low) return std::nullopt;
        // \x1B gives 1 * 16 + 11 = 27. Two digits reach 255 at most, so the result is always one
        // character.
        result += QChar(char16_t(*high * 16 + *low));
        // Skips the two digits; i stood on the x, and the loop's own increment then steps past the
        // second digit.
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return result;
}

// A whole number from 0 up. toInt also reports failure for empty text and for values too large for
// an int, so those give none as well.
std::optional<int> count(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok && value >= 0 ? std::optional<int>(value) : std::nullopt;
}

// One step, or none with the problem with it.
std::optional<Step> parseStep(const QString& argument, QString* problem) {
  // Matched whole, since it is the one step without a value; "close:" goes on to be refused as an
  // unknown step.
  if (argument == QLatin1String("close")) return CloseStep{};
  const qsizetype colon = argument.indexOf(u':');
  // Only the first colon splits, so send:a:b sends "a:b". Without a colon left(-1) returns the
  // whole argument, which is why the branches below also ask for colon > 0: a bare "send" must not
  // count as a step.
  const QString verb = argument.left(colon);
  const QString value = colon < 0 ? QString() : argument.mid(colon + 1);
  if (colon > 0 && verb == QLatin1String("send")) {
    // An empty value is accepted here: "send:" becomes a command with empty text.
    if (std::optional<QString> text = unescaped(value)) return SendStep{*text};
    *problem = QStringLiteral("bad escape in '%1'").arg(argument);
    return std::nullopt;
  }
  if (colon > 0 && verb == QLatin1String("wait")) {
    if (std::optional<int> milliseconds = count(value)) return WaitStep{*milliseconds};
    *problem = QStringLiteral("bad wait '%1'").arg(argument);
    return std::nullopt;
  }
  if (colon > 0 && verb == QLatin1String("replies")) {
    if (std::optional<int> replies = count(value)) return RepliesStep{*replies};
    *problem = QStringLiteral("bad replies '%1'").arg(argument);
    return std::nullopt;
  }
  *problem = QStringLiteral("unknown step '%1'").arg(argument);
  return std::nullopt;
}

// Flushes after each line, so a reader on a pipe sees an event when it happens and not when the
// buffer fills.
void printLine(FILE* out, const QString& line) {
  std::fprintf(out, "%s\n", line.toUtf8().constData());
  std::fflush(out);
}

}  // namespace

// All arguments are parsed before the client exists, so a bad last step is refused without a
// connection being opened. The steps then run in order on this thread, and this function runs the
// event loop only inside wait and replies steps; a send or close that comes last gets no turn of
// the loop after it.
int runTcpCommand(const QStringList& arguments, FILE* out, FILE* err) {
  QString host = QStringLiteral("127.0.0.1");
  // Stays negative until --port is read, which is how a missing port is noticed after the loop.
  long port = -1;
  double timeoutSeconds = 10;
  std::vector<Step> steps;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    // An option in last place has no value, fails this test and ends up in the branch for unknown
    // arguments.
    if (argument == "--port" && hasValue) {
      bool ok = false;
      port = arguments[++i].toLong(&ok);
      if (!ok || port < 1 || port > 65535) return refuseArguments(err, kPrefix, QStringLiteral("bad port '%1'").arg(arguments[i]));
    } else if (argument == "--host" && hasValue) {
      host = arguments[++i];
      // An address, never a name to look up.
      if (QHostAddress address; !address.setAddress(host)) {
        return refuseArguments(err, kPrefix, QStringLiteral("bad host '%1'").arg(host));
      }
    } else if (argument == "--timeout" && hasValue) {
      const std::optional<double> seconds = secondsNamed(arguments[++i]);
      if (!seconds) return refuseArguments(err, kPrefix, QStringLiteral("bad timeout '%1'").arg(arguments[i]));
      timeoutSeconds = *seconds;
    } else if (argument.startsWith(QLatin1String("--"))) {
      return refuseArguments(err, kPrefix, QStringLiteral("unknown argument '%1'").arg(argument));
    } else {
      QString problem;
      std::optional<Step> step = parseStep(argument, &problem);
      if (!step) return refuseArguments(err, kPrefix, problem);
      steps.push_back(std::move(*step));
    }
  }
  if (port < 0) return refuseArguments(err, kPrefix, QStringLiteral("give the peer's port with --port N"));

  QElapsedTimer elapsed;
  // Started after parsing, so the time covers making the client, the steps and the client's
  // release.
  elapsed.start();
  TCPCommunicatorEnvironment environment;
  environment.technicalLog = [err](const QString& message, int, bool) {
    printLine(err, QStringLiteral("caldrane-probe tcp: log ") + message);
  };
  auto client = std::make_unique<TCPCommunicator>(std::move(environment));
  // Connected before the connection is opened, so that the first status changes are printed too.
  QObject::connect(client.get(), &TCPCommunicator::statusChanged, [out](int32_t status) {
    printLine(out, QStringLiteral("status %1 %2").arg(status).arg(TCPCommunicator::statusName(status)));
  });
  QObject sender;
  int sends = 0;
  int replies = 0;
  QEventLoop loop;
  // What a running replies step waits for; the loop is left when it holds.
  std::function<bool()> waited;
  // Leaves the loop only while a replies step has set its condition. During a wait step the
  // condition is empty, so a reply arriving then does not cut the wait short.
  const auto check = [&] {
    if (waited && waited()) loop.quit();
  };

  client->openConnectionToHost(host, int32_t(port));
  int exitCode = 0;
  for (const Step& step : steps) {
    if (const auto* send = std::get_if<SendStep>(&step)) {
      // Copied into the callback by value: it runs later, when sends may already have moved on,
      // and must still print the number of its own command, counted from 0.
      const int index = sends++;
      client->sendCommand(send->text, &sender, [&, index, out](const TCPCommunicatorCommand& command) {
        // A reply is printed as the hex of its Latin-1 bytes, so control characters stay visible:
        // "OK" and a carriage return print as 4f4b0d. A command that ends without a response
        // prints nil and still counts as a reply.
        const std::optional<QString>& reply = command.responseString();
        printLine(out, QStringLiteral("reply %1 %2")
                           .arg(index)
                           .arg(reply ? QString::fromLatin1(reply->toLatin1().toHex()) : QStringLiteral("nil")));
        ++replies;
        check();
      });
    } else if (const auto* wait = std::get_if<WaitStep>(&step)) {
      QTimer::singleShot(wait->milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
      loop.exec();
    } else if (const auto* wanted = std::get_if<RepliesStep>(&step)) {
      // Ends early when no reply can come any more: closed, nothing queued.
      const int target = wanted->count;
      TCPCommunicator* communicator = client.get();
      waited = [&replies, target, communicator] {
        return replies >= target ||
               (communicator->status() == TCPCommunicator::Closed && communicator->commands().empty());
      };
      const QMetaObject::Connection closed =
          QObject::connect(communicator, &TCPCommunicator::statusChanged, &loop, [&] { check(); });
      QTimer deadline;
      deadline.setSingleShot(true);
      deadline.setTimerType(Qt::PreciseTimer);
      QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
      // Tested first because enough replies may have come during an earlier wait. The quit for
      // them is long past, and without this test the loop would sit until the deadline.
      if (!waited()) {
        // Each replies step gets the full timeout afresh; 0.25 seconds becomes 250 ms.
        deadline.start(int(std::lround(timeoutSeconds * 1000)));
        loop.exec();
      }
      // The connection and the condition belong to this step only. Left in place, they would let
      // later replies or status changes end a following wait early.
      QObject::disconnect(closed);
      waited = nullptr;
      // The count decides, not the way the loop ended, so a client that closed with nothing queued
      // is also reported as a timeout. The break drops the remaining steps, but the closing lines
      // below are still printed.
      if (replies < target) {
        printLine(out, QStringLiteral("timeout"));
        exitCode = kTimeoutExitCode;
        break;
      }
    } else {
      client->closeConnection();
    }
  }
  printLine(out, QStringLiteral("queued %1").arg(client->commands().size()));
  // Released by hand while the sender, the counter and the loop that its callbacks refer to still
  // exist; they were declared later and would otherwise be destroyed before the client. It also
  // puts the release inside the measured time.
  client.reset();
  printLine(out, QStringLiteral("elapsed %1").arg(double(elapsed.nsecsElapsed()) / 1e9, 0, 'f', 3));
  return exitCode;
}
