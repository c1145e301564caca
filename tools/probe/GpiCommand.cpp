// caldrane-probe gpi --script FILE: the program's GPI routing and hub on scripted boxes, driven
// by a script on a virtual clock in milliseconds. Headless playlist windows print what the
// routing asks of them; the hub's reports, the writes to the boxes and the log lines are printed
// as they come, each after the clock's time.
//
// Script lines: "TIME VERB ARGS", "#" starts a comment. Times do not go back. Timers due by a
// step's time run first (at their own time), then the step; the timers left run at the end.
#include "ProbeCommands.h"

#include "ApplicationDelegate.h"
#include "GPIGlobalController.h"
#include "GPIRouting.h"
#include "HeadlessPlaylistWindow.h"
#include "PlaylistDocument.h"
#include "ScriptedGpiBus.h"
#include "UserDefaults.h"

#include <QFile>
#include <QRegularExpression>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr const char* kPrefix = "gpi";

// Lines after the virtual clock's time.
class ClockPrinter {
 public:
  explicit ClockPrinter(FILE* out) : out_(out) {}
  // Time moves only through this call: VirtualTimers sets it to a block's due time, GpiScript::run
  // to a step's time.
  void setNow(qint64 now) { now_ = now; }
  qint64 now() const { return now_; }
  void print(const QString& text) {
    std::fprintf(out_, "%lld %s\n", static_cast<long long>(now_), text.toUtf8().constData());
    // Flushed per line, so the output is up to date even if a later step stops the script.
    std::fflush(out_);
  }

 private:
  FILE* out_;
  qint64 now_ = 0;
};

QString yesNo(bool value) { return value ? QStringLiteral("YES") : QStringLiteral("NO"); }
// Pads to eight hexadecimal digits in upper case, so 0xff prints as 000000FF.
QString wordText(uint32_t word) { return QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0')).toUpper(); }

// The delayed blocks of the boxes (the pulse ends), due on the virtual clock.
class VirtualTimers {
 public:
  explicit VirtualTimers(ClockPrinter& clock) : clock_(clock) {}
  // The due time counts from the virtual now: a delay of 100 asked for at 250 is due at 350. The
  // running number in the key also keeps two blocks with the same due time apart; with the time
  // alone as key the map would drop the second.
  void schedule(std::chrono::milliseconds delay, std::function<void()> block) {
    // Equal due times run in the order they were asked for.
    due_.emplace(std::pair{clock_.now() + qint64(delay.count()), next_++}, std::move(block));
  }
  // Runs, in order of due time, every block due by `time` (all with none), each at its own time.
  void runUntil(std::optional<qint64> time) {
    // The first entry is looked up afresh each turn because a block may schedule another. When
    // running to 400, a block at 350 that asks for 20 more gets its follow-up at 370 within the
    // same call. Without a time the loop goes on until no block is left.
    while (!due_.empty() && (!time || due_.begin()->first.first <= *time)) {
      auto first = due_.begin();
      // The block is moved out and its entry erased before the call, so the block is free to
      // change the map. The clock is set first because the due time lives in that entry.
      std::function<void()> block = std::move(first->second);
      clock_.setNow(first->first.first);
      due_.erase(first);
      block();
    }
  }

 private:
  // The same clock that stamps the printed lines, so whatever a block prints carries the block's
  // due time.
  ClockPrinter& clock_;
  std::map<std::pair<qint64, uint64_t>, std::function<void()>> due_;
  uint64_t next_ = 0;
};

// A playlist window that prints the GPI operations it gets.
class GpiProbeWindow : public HeadlessPlaylistWindow {
 public:
  GpiProbeWindow(PlaylistDocument& document, QString name, ClockPrinter& printer, FILE* out)
      : HeadlessPlaylistWindow(document, out), name_(std::move(name)), printer_(printer) {}

  // These overrides only print and do not call the base class, so an operation shows up as a line
  // and has no further effect on the window.
  void gpiCueSelectedClip() override { action("gpiCueSelectedClip"); }
  void gpiPlaySelectedClip() override { action("gpiPlaySelectedClip"); }
  void gpiReCueCurrentClip() override { action("gpiReCueCurrentClip"); }
  void gpiRePlayCurrentClip() override { action("gpiRePlayCurrentClip"); }
  void gpiCueNextClip() override { action("gpiCueNextClip"); }
  void gpiPlayNextClip() override { action("gpiPlayNextClip"); }
  void gpiSpaceBar() override { action("gpiSpaceBar"); }
  void gpiStop() override { action("gpiStop"); }
  void gpiPause() override { action("gpiPause"); }
  void gpiReleasePause() override { action("gpiReleasePause"); }
  void gpiSelectPreviousClip() override { action("gpiSelectPreviousClip"); }
  void gpiSelectNextClip() override { action("gpiSelectNextClip"); }
  void GPITriggeredPlaybackStart() override { action("GPITriggeredPlaybackStart"); }
  void GPITriggeredPlaybackStop() override { action("GPITriggeredPlaybackStop"); }

 private:
  // Gives lines such as "action D1 gpiStop", where the name tells which document's window the
  // routing picked.
  void action(const char* operation) {
    printer_.print(QStringLiteral("action %1 %2").arg(name_, QLatin1String(operation)));
  }
  QString name_;
  ClockPrinter& printer_;
};

// The hub's reports, printed, then passed on to the routing.
class PrintingHubDelegate : public GPIGlobalController_Delegate {
 public:
  PrintingHubDelegate(GPIRouting& routing, ClockPrinter& printer) : routing_(routing), printer_(printer) {}

  // In all four reports the line is printed before the routing hears of it, so a cause stands
  // above the actions and writes it sets off. Swapping the two calls would reverse that order in
  // the output.
  void GPIDeviceWithSerialNumberDidConnect(const QString& serialNumber) override {
    printer_.print(QStringLiteral("connect ") + serialNumber);
    routing_.GPIDeviceWithSerialNumberDidConnect(serialNumber);
  }
  void GPIDeviceWithSerialNumberDidDisconnect(const QString& serialNumber) override {
    printer_.print(QStringLiteral("disconnect ") + serialNumber);
    routing_.GPIDeviceWithSerialNumberDidDisconnect(serialNumber);
  }
  void GPIDeviceWithSerialNumberInputAtIndexDidChangeStateTo(const QString& serialNumber, int32_t inputAtIndex,
                                                             bool didChangeStateTo) override {
    printer_.print(QStringLiteral("input %1 %2 %3").arg(serialNumber).arg(inputAtIndex).arg(yesNo(didChangeStateTo)));
    routing_.GPIDeviceWithSerialNumberInputAtIndexDidChangeStateTo(serialNumber, inputAtIndex, didChangeStateTo);
  }
  void GPIDeviceWithSerialNumberOutputAtIndexDidChangeStateTo(const QString& serialNumber, int32_t outputAtIndex,
                                                              bool didChangeStateTo) override {
    printer_.print(QStringLiteral("output %1 %2 %3").arg(serialNumber).arg(outputAtIndex).arg(yesNo(didChangeStateTo)));
    routing_.GPIDeviceWithSerialNumberOutputAtIndexDidChangeStateTo(serialNumber, outputAtIndex, didChangeStateTo);
  }

 private:
  GPIRouting& routing_;
  ClockPrinter& printer_;
};

// The documents D1, D2… front to back, one window each, on the numbered players.
struct ProbeDocuments {
  std::vector<std::shared_ptr<DocumentBase>> documents;
  // Keyed by the windows' addresses, which stay valid only while the documents hold the windows.
  // That is why open and close change both containers together.
  std::map<const PlaylistWindowControllerProtocol*, qint64> players;

  // Replaces whatever was open. Names follow the position and players the numbers: 1, 1, 2 gives
  // D1 and D2 sharing a player and D3 on its own.
  void open(const std::vector<qint64>& playerNumbers, ClockPrinter& printer, FILE* out) {
    close();
    for (std::size_t i = 0; i < playerNumbers.size(); ++i) {
      auto document = std::make_shared<PlaylistDocument>();
      auto window = std::make_shared<GpiProbeWindow>(*document, QStringLiteral("D%1").arg(i + 1), printer, out);
      document->addWindowController(window);
      players[window.get()] = playerNumbers[i];
      documents.push_back(std::move(document));
    }
  }
  void close() {
    // Each document is closed while it is still held here, and only then released.
    for (const auto& document : documents) document->close();
    documents.clear();
    players.clear();
  }
  PlaylistWindowControllerProtocol* front() const {
    // An empty list is a regular state, reached by a "documents" step without numbers; the routing
    // then gets a null front window.
    if (documents.empty() || documents.front()->windowControllers().empty()) return nullptr;
    return dynamic_cast<PlaylistWindowControllerProtocol*>(documents.front()->windowControllers().front().get());
  }
  std::vector<PlaylistWindowControllerProtocol*> onePerPlayer() const {
    // The player numbers only stand for the players: they are compared, never used.
    std::map<qint64, int> tokens;
    return ApplicationDelegate::oneWindowPerPlayer(documents, [this, &tokens](PlaylistWindowControllerProtocol& window) {
      const auto found = players.find(&window);
      // The address of the map's entry is the player's identity: windows with the same number get
      // the same address, others a different one. This works because a std::map does not move its
      // entries when new ones are added. The addresses mean nothing once this method returns.
      return found == players.end() ? nullptr : static_cast<const void*>(&tokens[found->second]);
    });
  }
};

struct ScriptError {
  int line = 0;
  QString problem;
};

// Decimal, or hexadecimal after "0x".
std::optional<qint64> integerNamed(const QString& text) {
  // The sign is taken off by hand so that it can stand before the hexadecimal prefix: "-0x10"
  // gives -16.
  const bool negative = text.startsWith(u'-');
  const QString digits = negative ? text.mid(1) : text;
  const bool hex = digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
  bool ok = false;
  const qint64 value = (hex ? digits.mid(2) : digits).toLongLong(&ok, hex ? 16 : 10);
  // The conversion would accept a sign of its own, so "--5" and "+5" are refused explicitly. Empty
  // text and values out of range already fail the conversion.
  if (!ok || digits.startsWith(u'+') || digits.startsWith(u'-')) return std::nullopt;
  return negative ? -value : value;
}

// Words are hexadecimal with or without the prefix, unlike integerNamed: "10" is 16 here and 10
// there.
std::optional<uint32_t> wordNamed(QString text) {
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
  // At most eight digits, so the value fits 32 bits and the cast below loses nothing.
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
  if (!hex.match(text).hasMatch()) return std::nullopt;
  return uint32_t(text.toULongLong(nullptr, 16));
}

std::optional<bool> yesNoNamed(const QString& text) {
  if (text == QLatin1String("YES")) return true;
  if (text == QLatin1String("NO")) return false;
  return std::nullopt;
}

// A line of the box's options: NAME=VALUE words after the serial number.
std::optional<QString> optionValue(const QStringList& words, const QString& name, QString* problem) {
  // An empty result has two meanings: the option is absent, or a word had no equals sign. Only the
  // second sets the problem, so the caller must pass in an empty string and check it afterwards.
  std::optional<QString> value;
  for (const QString& word : words) {
    const qsizetype equals = word.indexOf(u'=');
    if (equals < 0) {
      *problem = QStringLiteral("bad option '%1'").arg(word);
      return std::nullopt;
    }
    // The search goes on after a match, so every word is checked for its equals sign and the last
    // of several equal names wins.
    if (word.left(equals) == name) value = word.mid(equals + 1);
  }
  return value;
}

// Connects the routing to a scripted bus, probe documents and virtual timers, then feeds it the
// script's steps. Everything runs on the calling thread's path from run through step, and all
// printing goes through the one clock printer.
class GpiScript {
 public:
  // The defaults are registered and a document is open before the routing is built, so both are
  // there from its construction on. The environment's callbacks capture this object, which
  // therefore must stay at its address.
  GpiScript(FILE* out) : printer_(out), timers_(printer_), out_(out) {
    ApplicationDelegate::registerDefaults(defaults_);
    const auto log = [this](const QString& message) { printer_.print(QStringLiteral("log ") + message); };
    GPIRouting::Environment environment;
    environment.defaults = &defaults_;
    environment.bus = &bus_;
    environment.frontWindowController = [this] { return documents_.front(); };
    environment.allWindowControllers = [this] { return documents_.onePerPlayer(); };
    environment.switchToNextOpenDocument = [this] {
      printer_.print(QStringLiteral("action - switchToNextOpenDocument"));
      return true;
    };
    environment.technicalLog = [log](const QString& message, int, bool) { log(message); };
    environment.device.console = log;
    // Sends a device's delays to the virtual clock, so no real time passes while the script runs.
    environment.device.performAfterDelay = [this](std::chrono::milliseconds delay, std::function<void()> block) {
      timers_.schedule(delay, std::move(block));
    };
    bus_.setWriteObserver([this](const QString& serialNumber, uint32_t word, int) {
      printer_.print(QStringLiteral("write %1 %2").arg(serialNumber, wordText(word)));
    });
    // A script without a "documents" step works with one window, D1, on player 1.
    documents_.open({1}, printer_, out_);
    routing_ = std::make_unique<GPIRouting>(std::move(environment));
    hubDelegate_ = std::make_unique<PrintingHubDelegate>(*routing_, printer_);
    // The printing delegate takes the hub's delegate place and forwards to the routing, which
    // would otherwise no longer hear the reports.
    routing_->gpiGlobalController()->setDelegate(hubDelegate_.get());
  }
  ~GpiScript() {
    // The delegate is detached first because it refers to the routing that goes next. The
    // documents close last, since the routing's callbacks read them.
    routing_->gpiGlobalController()->setDelegate(nullptr);
    routing_.reset();
    documents_.close();
  }
  GpiScript(const GpiScript&) = delete;
  GpiScript& operator=(const GpiScript&) = delete;

  // Runs the script; false with the first problem, after the lines of the steps before it.
  bool run(const QString& text, ScriptError* error) {
    const QStringList lines = text.split(u'\n');
    qint64 last = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      QString line = lines[i];
      const qsizetype comment = line.indexOf(u'#');
      // A "#" cuts the line wherever it stands, even inside a value: "0 set KEY a#b" stores "a".
      if (comment >= 0) line.truncate(comment);
      line = line.trimmed();
      if (line.isEmpty()) continue;
      // Set before the first check, so each failure carries its line. Counting starts at 1 and
      // includes blank and comment lines.
      error->line = int(i + 1);
      const qsizetype space = line.indexOf(u' ');
      const std::optional<qint64> time = integerNamed(space < 0 ? line : line.left(space));
      if (!time || *time < 0) return fail(error, QStringLiteral("bad time '%1'").arg(space < 0 ? line : line.left(space)));
      // Equal times are accepted, and such steps run in script order.
      if (*time < last) return fail(error, QStringLiteral("time %1 is before %2").arg(*time).arg(last));
      if (space < 0) return fail(error, QStringLiteral("no step"));
      last = *time;
      timers_.runUntil(*time);
      // Needed after the timers, which leave the clock at the last block's due time. With a block
      // due at 350 and a step at 400, the block's lines show 350 and the step's 400.
      printer_.setNow(*time);
      if (!step(line.mid(space + 1).trimmed(), error)) return false;
    }
    timers_.runUntil(std::nullopt);
    return true;
  }

 private:
  static bool fail(ScriptError* error, const QString& problem) {
    error->problem = problem;
    return false;
  }

  // Looked up for each step instead of being kept, since boxes come and go during a script. Null
  // means the hub has no such box.
  GPIDeviceController* box(const QString& serialNumber) const {
    return routing_->gpiGlobalController()->deviceWithSerialNumber(serialNumber);
  }

  // Carries out one step without its time. On false the problem text is set, and run has already
  // filled in the line number.
  bool step(const QString& text, ScriptError* error) {
    const qsizetype space = text.indexOf(u' ');
    const QString verb = space < 0 ? text : text.left(space);
    const QString rest = space < 0 ? QString() : text.mid(space + 1).trimmed();
    const QStringList words = rest.split(u' ', Qt::SkipEmptyParts);
    // Demands the exact number of words and sets the problem itself, so callers just return false.
    // It also makes the later indexing into the words valid.
    const auto needs = [&](qsizetype count, const char* form) {
      if (words.size() == count) return true;
      error->problem = QStringLiteral("%1 takes %2").arg(verb, QLatin1String(form));
      return false;
    };
    if (verb == QLatin1String("set")) {
      if (words.size() < 2) return fail(error, QStringLiteral("set takes KEY VALUE"));
      const QString key = words[0];
      // Cut from the unsplit text so that spaces inside the value survive: "set KEY Studio A"
      // stores "Studio A".
      const QString value = rest.mid(key.size()).trimmed();
      // The form of the value picks its stored type: YES or NO becomes a boolean, "1" or "0x10" an
      // integer, anything else a string, including "yes" in lower case.
      if (const std::optional<bool> flag = yesNoNamed(value)) {
        defaults_.setBool(key, *flag);
      } else if (const std::optional<qint64> number = integerNamed(value)) {
        defaults_.setInteger(key, *number);
      } else {
        defaults_.setObject(key, value);
      }
      return true;
    }
    if (verb == QLatin1String("documents")) {
      std::vector<qint64> players;
      // All numbers are read before anything is opened, so a bad one leaves the present documents
      // alone. No numbers at all closes every document.
      for (const QString& word : words) {
        const std::optional<qint64> player = integerNamed(word);
        if (!player) return fail(error, QStringLiteral("bad player '%1'").arg(word));
        players.push_back(*player);
      }
      documents_.open(players, printer_, out_);
      return true;
    }
    if (verb == QLatin1String("arrive") || verb == QLatin1String("leave")) {
      if (words.isEmpty()) return fail(error, QStringLiteral("%1 takes SERIAL [OPTION=VALUE]...").arg(verb));
      const QString serial = words[0];
      const QStringList options = words.mid(1);
      QString problem;
      const std::optional<QString> interfaceText = optionValue(options, QStringLiteral("interface"), &problem);
      if (!problem.isEmpty()) return fail(error, problem);
      // Interface 0 is assumed when the option is not given, for both verbs.
      const std::optional<qint64> interfaceNumber = interfaceText ? integerNamed(*interfaceText) : std::optional<qint64>(0);
      if (!interfaceNumber) return fail(error, QStringLiteral("bad interface '%1'").arg(*interfaceText));
      if (verb == QLatin1String("leave")) {
        // Leaving takes no other option, and this is checked before the bus is told, so a refused
        // step does not remove the box.
        for (const QString& option : options) {
          if (!option.startsWith(QLatin1String("interface="))) return fail(error, QStringLiteral("bad option '%1'").arg(option));
        }
        bus_.leave(serial, int(*interfaceNumber));
        return true;
      }
      std::optional<uint32_t> first = ScriptedGpiBus::kIdleWord;
      int openCode = 0;
      for (const QString& option : options) {
        // An equals sign is certain here because optionValue has already refused words without
        // one.
        const qsizetype equals = option.indexOf(u'=');
        const QString name = option.left(equals);
        const QString value = option.mid(equals + 1);
        if (name == QLatin1String("interface")) continue;
        if (name == QLatin1String("first")) {
          first = value == QLatin1String("fail") ? std::nullopt : wordNamed(value);
          // An empty optional stands for both the wanted "fail" and an unreadable word, so the
          // text is compared once more to tell them apart.
          if (!first && value != QLatin1String("fail")) return fail(error, QStringLiteral("bad word '%1'").arg(value));
        } else if (name == QLatin1String("open")) {
          const std::optional<qint64> code = integerNamed(value);
          if (!code) return fail(error, QStringLiteral("bad code '%1'").arg(value));
          openCode = int(*code);
        } else {
          return fail(error, QStringLiteral("bad option '%1'").arg(option));
        }
      }
      bus_.arrive(serial, int(*interfaceNumber), first, openCode);
      return true;
    }
    if (verb == QLatin1String("report")) {
      if (!needs(2, "SERIAL WORD")) return false;
      const std::optional<uint32_t> word = wordNamed(words[1]);
      if (!word) return fail(error, QStringLiteral("bad word '%1'").arg(words[1]));
      bus_.report(words[0], *word);
      return true;
    }
    if (verb == QLatin1String("writes")) {
      if (!needs(2, "SERIAL CODE")) return false;
      const std::optional<qint64> code = integerNamed(words[1]);
      if (!code) return fail(error, QStringLiteral("bad code '%1'").arg(words[1]));
      bus_.writes(words[0], int(*code));
      return true;
    }
    if (verb == QLatin1String("output") || verb == QLatin1String("pulse")) {
      const bool output = verb == QLatin1String("output");
      if (!needs(output ? 3 : 2, output ? "SERIAL LINE YES|NO" : "SERIAL LINE")) return false;
      const std::optional<qint64> line = integerNamed(words[1]);
      // Valid lines run from 0 to kOutputCount - 1. The test is made on the 64-bit value, before
      // the narrowing casts below could turn a large number into a valid one.
      if (!line || *line < 0 || *line >= GPIDeviceController::kOutputCount) {
        return fail(error, QStringLiteral("bad output line '%1'").arg(words[1]));
      }
      // A pulse has no state word; its false only satisfies the next check and is not used.
      const std::optional<bool> state = output ? yesNoNamed(words[2]) : std::optional<bool>(false);
      if (!state) return fail(error, QStringLiteral("bad state '%1'").arg(words[2]));
      // A box that is not connected takes nothing.
      GPIDeviceController* device = box(words[0]);
      // The step still succeeds, but line and state were checked before, so a malformed step is
      // refused whether or not the box is there.
      if (!device) return true;
      output ? device->setOutputState(*state, int32_t(*line)) : device->pulseOutputAtIndex(int32_t(*line));
      return true;
    }
    if (verb == QLatin1String("tally")) {
      if (!needs(1, "stopped|paused|playing")) return false;
      if (words[0] == QLatin1String("stopped")) {
        routing_->setTallyvoxToStopped();
      } else if (words[0] == QLatin1String("paused")) {
        routing_->setTallyvoxToPaused();
      } else if (words[0] == QLatin1String("playing")) {
        routing_->setTallyvoxToPlaying();
      } else {
        return fail(error, QStringLiteral("bad tally '%1'").arg(words[0]));
      }
      return true;
    }
    return fail(error, QStringLiteral("unknown step '%1'").arg(verb));
  }

  // The order of these members matters: the timers refer to the printer, and the routing holds
  // pointers to the defaults and the bus, so each is declared after what it uses and destroyed
  // before it.
  UserDefaults defaults_{QString()};
  ScriptedGpiBus bus_;
  ClockPrinter printer_;
  VirtualTimers timers_;
  FILE* out_;
  ProbeDocuments documents_;
  std::unique_ptr<GPIRouting> routing_;
  std::unique_ptr<PrintingHubDelegate> hubDelegate_;
};

}  // namespace

int runGpiCommand(const QStringList& arguments, FILE* out, FILE* err) {
  QString scriptPath;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    // A --script without a file after it fails this test and is refused as an unknown argument.
    // Given twice, the last file counts.
    if (arguments[i] == QLatin1String("--script") && i + 1 < arguments.size()) {
      scriptPath = arguments[++i];
    } else {
      return refuseArguments(err, kPrefix, QStringLiteral("unknown argument '%1'").arg(arguments[i]));
    }
  }
  if (scriptPath.isEmpty()) return refuseArguments(err, kPrefix, QStringLiteral("give the script with --script FILE"));
  if (!fileIsThere(scriptPath, err)) return 2;
  QFile file(scriptPath);
  if (!file.open(QIODevice::ReadOnly)) {
    printCannotRead(err, kPrefix, scriptPath, file.errorString());
    return 2;
  }
  const QString text = QString::fromUtf8(file.readAll());

  ScriptError error;
  GpiScript script(out);
  if (!script.run(text, &error)) {
    std::fprintf(err, "%s: line %d: %s\n", kPrefix, error.line, error.problem.toUtf8().constData());
    return 2;
  }
  return 0;
}
