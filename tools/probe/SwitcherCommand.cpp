// caldrane-probe switcher: the program's switcher connection and routing against a switcher at a
// given address, with the switcher setting on (in memory, never the user's settings file). A
// headless front window prints what the switcher's triggers ask of it; the connection's states,
// the inputs, program, preview and transition changes and the log lines are printed as they come.
#include "ProbeCommands.h"

#include "ATEMDeviceController.h"
#include "ApplicationDelegate.h"
#include "DispatchQueue.h"
#include "HeadlessPlaylistWindow.h"
#include "PlaylistDocument.h"
#include "SwitcherDiscovery.h"
#include "SwitcherRouting.h"
#include "SwitcherUnknown.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

constexpr const char* kPrefix = "switcher";

// One line at a time from any thread.
class LinePrinter {
 public:
  explicit LinePrinter(FILE* out) : out_(out) {}
  void print(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    // The lock spans both the write and the flush, so lines from different threads never mix. The
    // flush lets a reader on a pipe see each line at once.
    std::lock_guard lock(mutex_);
    std::fprintf(out_, "%s\n", bytes.constData());
    std::fflush(out_);
  }

 private:
  std::mutex mutex_;
  FILE* out_;
};

// Four significant digits without trailing zeros: 0.5 prints as "0.5", 0.33333 as "0.3333".
QString positionText(double position) { return QString::number(position, 'g', 4); }

// Prints the first mix-effect block's program, preview and transition position changes.
class BlockPrinter : public SwitcherUnknown<IBMDSwitcherMixEffectBlockCallback> {
 public:
  BlockPrinter(IBMDSwitcherMixEffectBlock* block, LinePrinter& printer)
      : SwitcherUnknown(IID_IBMDSwitcherMixEffectBlockCallback), block_(block), printer_(printer) {
    // Holds a reference of its own until the destructor, so the block stays valid for Notify after
    // attach() has released the one it got from the iterator.
    block_->AddRef();
  }

  // The event says only which property changed, so the new value is read back from the block. A
  // failed read prints nothing, and other events are ignored.
  HRESULT Notify(uint32_t eventType) override {
    int64_t source = 0;
    double position = 0;
    if (eventType == bmdSwitcherMixEffectBlockPropertyIdProgramInput) {
      if (block_->GetInt(eventType, &source) == S_OK) printer_.print(QStringLiteral("program %1").arg(source));
    } else if (eventType == bmdSwitcherMixEffectBlockPropertyIdPreviewInput) {
      if (block_->GetInt(eventType, &source) == S_OK) printer_.print(QStringLiteral("preview %1").arg(source));
    } else if (eventType == bmdSwitcherMixEffectBlockPropertyIdTransitionPosition) {
      if (block_->GetFloat(eventType, &position) == S_OK) printer_.print(QStringLiteral("transition ") + positionText(position));
    }
    return S_OK;
  }

  // Stops the reports; the library lets the printer go when it no longer holds it.
  void detach() { block_->RemoveCallback(this); }

 private:
  // Private, so outside code can neither delete a printer nor put one on the stack; its life ends
  // through Release.
  ~BlockPrinter() override { block_->Release(); }

  IBMDSwitcherMixEffectBlock* block_;
  LinePrinter& printer_;
};

// The protocol layer's discovery, which also puts a block printer on the first mix-effect block
// of each switcher it connects to.
class PrintingDiscovery : public SwitcherUnknown<IBMDSwitcherDiscovery> {
 public:
  // Takes over the caller's reference to `inner`: there is no AddRef here, and the destructor
  // releases it.
  PrintingDiscovery(IBMDSwitcherDiscovery* inner, LinePrinter& printer)
      : SwitcherUnknown(IID_IBMDSwitcherDiscovery), inner_(inner), printer_(printer) {}

  // Passes the inner discovery's result and failure reason through unchanged. The printer is an
  // extra: if attach() finds no block, the connection still counts as made.
  HRESULT ConnectTo(const QString& address, IBMDSwitcher** switcher, BMDSwitcherConnectToFailure* failReason) override {
    const HRESULT result = inner_->ConnectTo(address, switcher, failReason);
    if (result == S_OK && switcher && *switcher) attach(**switcher);
    return result;
  }

 private:
  ~PrintingDiscovery() override {
    std::lock_guard lock(mutex_);
    if (block_) {
      // Detached before the release, so the library stops calling the printer before this
      // reference to it is given up.
      block_->detach();
      block_->Release();
    }
    inner_->Release();
  }

  void attach(IBMDSwitcher& switcher) {
    IBMDSwitcherMixEffectBlockIterator* blocks = nullptr;
    if (switcher.CreateIterator(IID_IBMDSwitcherMixEffectBlockIterator, reinterpret_cast<void**>(&blocks)) != S_OK ||
        !blocks) {
      return;
    }
    IBMDSwitcherMixEffectBlock* block = nullptr;
    // Next is asked once only, which is what limits the reports to the first block.
    if (blocks->Next(&block) == S_OK && block) {
      auto* printer = new BlockPrinter(block, printer_);
      block->AddCallback(printer);
      block->Release();
      std::lock_guard lock(mutex_);
      // A later connection replaces the printer of the earlier one. Without the detach, the old
      // block could go on reporting beside the new one.
      if (block_) {
        block_->detach();
        block_->Release();
      }
      block_ = printer;
    }
    blocks->Release();
  }

  IBMDSwitcherDiscovery* inner_;
  LinePrinter& printer_;
  std::mutex mutex_;
  BlockPrinter* block_ = nullptr;
};

// The front window: prints what the triggers ask of it.
class SwitcherProbeWindow : public HeadlessPlaylistWindow {
 public:
  SwitcherProbeWindow(PlaylistDocument& document, UserDefaults& defaults, LinePrinter& printer, FILE* out)
      : HeadlessPlaylistWindow(document, out), defaults_(defaults), printer_(printer) {}

  void ATEMTriggeredPlaybackStart() override { printer_.print(QStringLiteral("start playback")); }
  void ATEMTriggeredPlaybackStop() override {
    printer_.print(QStringLiteral("stop playback"));
    // The setting is read at each stop, and the cue is only printed, after the stop line.
    if (defaults_.boolForKey(QStringLiteral("ATEMAutoCueNextItem"))) printer_.print(QStringLiteral("cue next"));
  }

 private:
  UserDefaults& defaults_;
  LinePrinter& printer_;
};

// Prints the connection's states as the controller reports them, from any thread.
class ConnectionPrinter {
 public:
  ConnectionPrinter(ATEMDeviceController& controller, LinePrinter& printer) : controller_(controller), printer_(printer) {}

  void connectingChanged() {
    const bool connecting = controller_.isConnecting();
    // exchange returns the old value, so repeated reports of the same state print once, even when
    // two threads arrive together. Reports of true, true, false, true print "connecting" twice.
    if (connecting && !connecting_.exchange(true)) printer_.print(QStringLiteral("connecting"));
    if (!connecting) connecting_ = false;
  }

  void connectedChanged() {
    const bool connected = controller_.isConnected();
    // The flag starts false, so a first report of "not connected" prints nothing; "lost" appears
    // only after a "connected" line.
    if (connected && !connected_.exchange(true)) {
      const QList<ATEMInput> inputs = controller_.availableInputs();
      printer_.print(QStringLiteral("connected %1 inputs %2").arg(controller_.switcherName()).arg(inputs.size()));
      for (const ATEMInput& input : inputs) {
        printer_.print(QStringLiteral("input %1 %2 %3")
                           .arg(input.identifier)
                           .arg(input.name, input.isExternal() ? QStringLiteral("external") : QStringLiteral("internal")));
      }
      // The block printer tells of changes only, so the sources selected at the start are read
      // from the controller here. Either may be absent and is then left out.
      if (const std::optional<ATEMOutput> program = controller_.programOutput())
        printer_.print(QStringLiteral("program %1").arg(program->selectedSource));
      if (const std::optional<ATEMOutput> preview = controller_.previewOutput())
        printer_.print(QStringLiteral("preview %1").arg(preview->selectedSource));
    } else if (!connected && connected_.exchange(false)) {
      printer_.print(QStringLiteral("lost"));
    }
  }

 private:
  ATEMDeviceController& controller_;
  LinePrinter& printer_;
  std::atomic<bool> connecting_{false};
  std::atomic<bool> connected_{false};
};

}  // namespace

int runSwitcherCommand(const QStringList& arguments, FILE* out, FILE* err) {
  QString address;
  // -1 marks a port not given; the parser accepts only 1 to 65535, so the check after the loop can
  // tell the two apart.
  long port = -1;
  long clipInput = 1;
  double seconds = 10;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // An option that ends the line without its value matches no branch below and is refused as an
    // unknown argument.
    const bool hasValue = i + 1 < arguments.size();
    bool ok = hasValue;
    if (argument == "--address" && hasValue) {
      address = arguments[++i];
    } else if (argument == "--port" && hasValue) {
      port = arguments[++i].toLong(&ok);
      if (!ok || port < 1 || port > 65535) return refuseArguments(err, kPrefix, QStringLiteral("bad port '%1'").arg(arguments[i]));
    } else if (argument == "--clip-input" && hasValue) {
      clipInput = arguments[++i].toLong(&ok);
      // Zero is accepted as an input number; only negative numbers and text that is no number are
      // refused.
      if (!ok || clipInput < 0) {
        return refuseArguments(err, kPrefix, QStringLiteral("bad clip input '%1'").arg(arguments[i]));
      }
    } else if (argument == "--seconds" && hasValue) {
      const std::optional<double> value = secondsNamed(arguments[++i]);
      if (!value) return refuseArguments(err, kPrefix, QStringLiteral("bad seconds '%1'").arg(arguments[i]));
      seconds = *value;
    } else {
      return refuseArguments(err, kPrefix, QStringLiteral("unknown argument '%1'").arg(argument));
    }
  }
  // No default address at all: the switcher is always named.
  if (address.isEmpty()) return refuseArguments(err, kPrefix, QStringLiteral("give the switcher's address with --address A"));
  if (!ATEMDeviceController::validateIPAddress(address)) return refuseArguments(err, kPrefix, QStringLiteral("bad address '%1'").arg(address));
  if (port < 0) return refuseArguments(err, kPrefix, QStringLiteral("give the switcher's port with --port N"));

  DispatchQueue::attachMainQueue();
  LinePrinter printer(out);
  UserDefaults defaults{QString()};
  ApplicationDelegate::registerDefaults(defaults);
  // Address and input are stored before the switch setting goes on, so they are in place when the
  // routing reacts to it.
  defaults.setObject(QStringLiteral("ATEMSwitcherIPAddress"), address);
  defaults.setInteger(QStringLiteral("ATEMSwitcherSelectedVideoSourceIndex"), clipInput);

  PlaylistDocument document;
  SwitcherProbeWindow window(document, defaults, printer, out);

  const auto log = [&printer](const QString& message, int, bool) { printer.print(QStringLiteral("log ") + message); };
  SwitcherRouting::Environment environment;
  environment.defaults = &defaults;
  // The window is declared outside the block that holds the routing, so this pointer outlives its
  // user.
  environment.frontWindowController = [&window]() -> PlaylistWindowControllerProtocol* { return &window; };
  environment.technicalLog = log;
  environment.controller.technicalLog = log;
  // Builds a wrapped discovery on each call. The range check on the port makes the narrowing to 16
  // bits lossless, and a null inner discovery is passed on as null.
  environment.controller.makeDiscovery = [port, &printer]() -> IBMDSwitcherDiscovery* {
    SwitcherConnectionOptions options;
    options.port = uint16_t(port);
    IBMDSwitcherDiscovery* inner = CreateBMDSwitcherDiscovery(options);
    return inner ? new PrintingDiscovery(inner, printer) : nullptr;
  };
  environment.controller.scheduleAfter = [&printer](std::chrono::milliseconds delay, std::function<void()> block) {
    // Printed when the retry is scheduled, not when it runs, with the delay in seconds: 2500 ms
    // gives "retry 2.5".
    printer.print(QStringLiteral("retry %1").arg(QString::number(double(delay.count()) / 1000, 'g', 4)));
    // The delayed block and the returned canceller share this flag, so it lives as long as either.
    // Cancelling doesn't remove the timer: the block still comes due but does nothing, and one
    // already running is not stopped.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    DispatchQueue::global().after(delay, [cancelled, block = std::move(block)] {
      if (!*cancelled) block();
    });
    return std::function<void()>([cancelled] { *cancelled = true; });
  };

  {
    // Made before the routing and gone after it: the connection's threads have ended by then.
    std::unique_ptr<ConnectionPrinter> connection;
    QObject context;
    // The environment is moved in, so all its callbacks must be set before this line.
    SwitcherRouting routing(std::move(environment));
    ATEMDeviceController& controller = *routing.atemDeviceController();
    connection = std::make_unique<ConnectionPrinter>(controller, printer);
    // The observers keep this plain pointer. Locals go in reverse order, routing first, then
    // context, then the printer, so it stays valid while the routing winds down.
    ConnectionPrinter* states = connection.get();
    // Both observers are in place before the setting goes on, so the first "connecting" is not
    // missed.
    controller.observeValueForKey(QStringLiteral("isConnecting"), [states] { states->connectingChanged(); }, &context);
    controller.observeValueForKey(QStringLiteral("isConnected"), [states] { states->connectedChanged(); }, &context);
    // The setting goes on as the operator would switch it: the routing connects.
    routing.observeDefaults();
    defaults.setBool(QStringLiteral("ATEMSwitcherUseSwitcher"), true);

    // The run lasts the full time whether or not a connection is made. The seconds become whole
    // milliseconds: 2.5 gives 2500.
    QTimer::singleShot(int(seconds * 1000), QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    // Observation ends while the defaults, window and printer still exist, before the routing
    // itself is destroyed.
    routing.stopObservingDefaults();
  }
  // Zero means the run took place, not that a switcher answered; that can be read from the printed
  // lines.
  return 0;
}
