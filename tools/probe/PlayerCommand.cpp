// caldrane-probe player: plays a playlist document through the player on the software output, as
// the playlist window would: a headless window is the player's delegate and prints its reports;
// transport commands go to the player at given output frames. With timed actions, the 50 ms time
// information runs and the items' actions fire the scripts of an Actions folder, each run a line.
#include "ProbeCommands.h"
#include "ProbeFrameCounter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <time.h>

#include "ActionsController.h"
#include "ApplicationDelegateProtocol.h"
#include "DevicePlaybackController.h"
#include "DispatchQueue.h"
#include "EnginePlaybackStatus.h"
#include "HeadlessPlaylistWindow.h"
#include "LivePlaylistItem.h"
#include "PixelBuffer.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "TimeInformations.h"
#include "TimedItemActionTrigger.h"
#include "UserDefaults.h"
#include "VNKDeviceController.h"
#include "VNKDisplayMode.h"
#include "VNKEngineProtocol.h"
#include "VNKItem.h"
#include "VNKVideoOutput.h"
#include "VNKVideoOutputSettings.h"

namespace {

constexpr const char* kPrefix = "player";
// Output frames after a command within which its status report is awaited.
constexpr uint64_t kSettleFrames = 25;

// A transport command, sent once `frame` output frames have been counted.
struct TimedCommand {
  enum class Kind { Pause, Resume, Stop, Next, Previous, Play, Cue, Seek };
  long long frame = 0;
  Kind kind = Kind::Pause;
  std::size_t index = 0;  // Play, Cue
  double seconds = 0;     // Seek
  QString text;
};

// FRAME:COMMAND; the problem otherwise.
std::optional<TimedCommand> parseCommand(const QString& argument, QString* problem) {
  const qsizetype colon = argument.indexOf(u':');
  TimedCommand command;
  command.text = argument;
  bool ok = colon > 0;
  if (ok) command.frame = argument.left(colon).toLongLong(&ok);
  if (!ok || command.frame < 0) {
    *problem = QStringLiteral("bad frame in '%1': FRAME:COMMAND with FRAME from 0").arg(argument);
    return std::nullopt;
  }
  const QString name = argument.mid(colon + 1);
  const QString word = name.section(u'=', 0, 0);
  const bool hasValue = name.contains(u'=');
  const QString value = name.section(u'=', 1);
  static const std::pair<const char*, TimedCommand::Kind> plain[] = {
      {"pause", TimedCommand::Kind::Pause}, {"resume", TimedCommand::Kind::Resume},
      {"stop", TimedCommand::Kind::Stop},   {"next", TimedCommand::Kind::Next},
      {"previous", TimedCommand::Kind::Previous}};
  for (const auto& [plainName, kind] : plain) {
    if (name == QLatin1String(plainName)) {
      command.kind = kind;
      return command;
    }
  }
  if (hasValue && (word == "play" || word == "cue")) {
    command.kind = word == "play" ? TimedCommand::Kind::Play : TimedCommand::Kind::Cue;
    const qulonglong index = value.toULongLong(&ok);
    if (ok) {
      command.index = std::size_t(index);
      return command;
    }
    *problem = QStringLiteral("bad item index in '%1'").arg(argument);
    return std::nullopt;
  }
  if (hasValue && word == "seek") {
    const std::optional<double> seconds = secondsNamed(value);
    if (seconds) {
      command.kind = TimedCommand::Kind::Seek;
      command.seconds = *seconds;
      return command;
    }
    *problem = QStringLiteral("bad seconds in '%1'").arg(argument);
    return std::nullopt;
  }
  *problem = QStringLiteral("unknown command '%1' in '%2'").arg(name, argument);
  return std::nullopt;
}

// A timed action given to an item: INDEX:TIME:NAME[:PARAMETER], the parameter the rest, verbatim.
struct ActionArgument {
  std::size_t index = 0;
  double time = 0;
  QString name;
  QString parameter;
  QString text;
};

std::optional<ActionArgument> parseActionArgument(const QString& argument, QString* problem) {
  ActionArgument action;
  action.text = argument;
  const qsizetype first = argument.indexOf(u':');
  const qsizetype second = first < 0 ? -1 : argument.indexOf(u':', first + 1);
  if (second < 0) {
    *problem = QStringLiteral("bad action '%1': INDEX:TIME:NAME[:PARAMETER]").arg(argument);
    return std::nullopt;
  }
  bool ok = false;
  action.index = std::size_t(argument.left(first).toULongLong(&ok));
  if (!ok) {
    *problem = QStringLiteral("bad item index in '%1'").arg(argument);
    return std::nullopt;
  }
  const std::optional<double> time = finiteNumber(argument.mid(first + 1, second - first - 1));
  if (!time) {
    *problem = QStringLiteral("bad time in '%1'").arg(argument);
    return std::nullopt;
  }
  action.time = *time;
  const QString rest = argument.mid(second + 1);
  const qsizetype third = rest.indexOf(u':');
  action.name = third < 0 ? rest : rest.left(third);
  action.parameter = third < 0 ? QString() : rest.mid(third + 1);
  if (action.name.isEmpty()) {
    *problem = QStringLiteral("no action name in '%1'").arg(argument);
    return std::nullopt;
  }
  return action;
}

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The scripts the trigger reaches, and the lines of each run: "action INDEX position P frame F mono
// M name NAME" (M taken just before the script starts), then "script ok|exit N|signal N|failed|none
// NAME"; as-run lines of the trigger as "asrun TEXT".
class ProbeActions {
 public:
  ProbeActions(const QString& folder, FILE* out) : controller_(folder), out_(out) {}

  // Loads the scripts: "loaded NAME" each, in load order.
  void load() {
    controller_.loadActions();
    for (const QString& name : controller_.actionNames()) print("loaded " + name.toUtf8());
  }
  // The update being asked: the item's index, the position plus the in point, the frames out.
  void beginUpdate(std::size_t itemIndex, double position, uint64_t frames) {
    itemIndex_ = itemIndex;
    position_ = position;
    frames_ = frames;
    inUpdate_ = true;
  }
  void endUpdate() { inUpdate_ = false; }

  bool run(const QString& name, const QString& parameter) {
    ActionRunOutcome outcome;
    const double mono = monotonicSeconds();
    const bool found = controller_.executeActionWithName(name, parameter, &outcome);
    print(QStringLiteral("action %1 position %2 frame %3 mono %4 name %5")
              .arg(itemIndex_)
              .arg(QString::asprintf("%.3f", position_), QString::number(frames_), QString::asprintf("%.6f", mono), name)
              .toUtf8());
    print(QStringLiteral("script %1 %2").arg(found ? outcome.text() : QStringLiteral("none"), name).toUtf8());
    return found;
  }
  void asRun(const QString& text) {
    if (inUpdate_) print("asrun " + text.toUtf8());
  }

 private:
  void print(const QByteArray& line) {
    std::fprintf(out_, "%s\n", line.constData());
    std::fflush(out_);
  }

  ActionsController controller_;
  FILE* out_;
  std::size_t itemIndex_ = 0;
  double position_ = 0;
  uint64_t frames_ = 0;
  bool inUpdate_ = false;
};

// A live item of the list, as the window makes one: named after its source and bound to it, of
// the given duration (10 s without one).
PlaylistItem::Ptr makeLiveItem(const LiveArgument& argument, const ProbeLiveSources& sources) {
  const LivePlaylistItem::Ptr item = LivePlaylistItem::create();
  item->setDisplayName(argument.source);
  item->setLiveSourceName(argument.source);
  item->setMediaFileDurationInSeconds(argument.seconds.value_or(10.0));
  item->updateDuration();
  item->setLiveSource(sources.source());
  return item;
}

// The application as the playlist model asks it: its player is the probe's, and with timed
// actions its scripts and time information are.
class ProbeApplication : public ApplicationDelegateProtocol {
 public:
  ProbeApplication(PlaybackController& player, ProbeActions* actions) : player_(player), actions_(actions) {}
  PlaybackController* videoPlayer() override { return &player_; }
  TimeInformations* timeInformations() override { return timeInformations_; }
  void setTimeInformations(TimeInformations* timeInformations) { timeInformations_ = timeInformations; }
  bool executeActionWithName(const QString& name, const QString& parameter) override {
    return actions_ && actions_->run(name, parameter);
  }
  void writeStringToAsRunLog(const QString& text, const QString& documentName, bool isProblem, bool show) override {
    if (actions_) actions_->asRun(text);
    ApplicationDelegateProtocol::writeStringToAsRunLog(text, documentName, isProblem, show);
  }

 private:
  PlaybackController& player_;
  ProbeActions* actions_;
  TimeInformations* timeInformations_ = nullptr;
};

// Runs the main queue until `done` holds; false when `timeout` (if any) passed first.
bool spinMainQueueUntil(const std::function<bool()>& done,
                        std::optional<std::chrono::steady_clock::duration> timeout = std::nullopt) {
  const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::hours(0));
  while (!done()) {
    if (timeout && std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void printUsage(FILE* err) {
  std::fprintf(err,
               "usage: caldrane-probe player --mode NAME [--format 2vuy|v210|BGRA|ARGB|RGBA] [--channels N] "
               "[--frames K] [--free-run] [--framelog FILE] [--chain] [--loop] [--cue] [--at FRAME:COMMAND]... "
               "ITEM...\n"
               "  ITEM: PATH[@IN:OUT][#MODE][!STATUS], =SECONDS[#MODE][!STATUS] or live:SOURCE[@MODE][=SECONDS]\n"
               "  COMMAND: pause, resume, stop, next, previous, play=INDEX, cue=INDEX or seek=SECONDS\n"
               "  timed actions: [--actions DIR] [--action INDEX:TIME:NAME[:PARAMETER]]... [--log-actions]\n"
               "    the scripts of DIR (the Actions folder beside the probe when not given) fired by the items'\n"
               "    actions on the 50 ms time information: loaded NAME, then per action asrun TEXT (with\n"
               "    --log-actions), action INDEX position P frame F mono M name NAME, script ok|exit N|signal N|\n"
               "    failed|none NAME\n");
}

int refuse(FILE* err, const QString& problem) {
  const int code = refuseArguments(err, kPrefix, problem);
  printUsage(err);
  return code;
}

}  // namespace

int runPlayerCommand(const QStringList& arguments, FILE* out, FILE* err) {
  OutputOptions options;
  bool chain = false;
  bool loop = false;
  bool cue = false;
  std::vector<TimedCommand> commands;
  std::vector<ActionArgument> actionArguments;
  QString actionsFolder;
  bool withActions = false;
  bool logActions = false;
  std::vector<ItemArgument> itemArguments;
  std::vector<std::optional<LiveArgument>> liveArguments;  // beside each item argument
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    QString problem;
    if (takeOutputOption(arguments, i, OutputOptionSet{}, options, &problem)) {
      if (!problem.isEmpty()) return refuse(err, problem);
    } else if (argument == "--chain") {
      chain = true;
    } else if (argument == "--loop") {
      loop = true;
    } else if (argument == "--cue") {
      cue = true;
    } else if (argument == "--at") {
      if (i + 1 >= arguments.size()) return refuse(err, QStringLiteral("%1 needs a value").arg(argument));
      const std::optional<TimedCommand> command = parseCommand(arguments[++i], &problem);
      if (!command) return refuse(err, problem);
      commands.push_back(*command);
    } else if (argument == "--action" || argument == "--actions") {
      if (i + 1 >= arguments.size()) return refuse(err, QStringLiteral("%1 needs a value").arg(argument));
      withActions = true;
      if (argument == "--actions") {
        actionsFolder = arguments[++i];
      } else {
        const std::optional<ActionArgument> action = parseActionArgument(arguments[++i], &problem);
        if (!action) return refuse(err, problem);
        actionArguments.push_back(*action);
      }
    } else if (argument == "--log-actions") {
      withActions = true;
      logActions = true;
    } else if (argument.startsWith("--")) {
      return refuse(err, QStringLiteral("unknown option '%1'").arg(argument));
    } else if (isLiveArgument(argument)) {
      const std::optional<LiveArgument> live = parseLiveArgument(argument, &problem);
      if (!live) return refuse(err, problem);
      itemArguments.push_back({});
      liveArguments.push_back(live);
    } else {
      const std::optional<ItemArgument> item = parseItemArgument(argument, &problem);
      if (!item) return refuse(err, problem);
      itemArguments.push_back(*item);
      liveArguments.push_back(std::nullopt);
    }
  }
  QString modeProblem;
  const VNKDisplayMode::ConstPtr mode = outputDisplayMode(options, OutputOptionSet{}, &modeProblem);
  if (!mode) return refuse(err, modeProblem);
  if (itemArguments.empty()) return refuse(err, "give at least one item");
  for (const TimedCommand& command : commands) {
    const bool indexed = command.kind == TimedCommand::Kind::Play || command.kind == TimedCommand::Kind::Cue;
    if (indexed && command.index >= itemArguments.size()) {
      return refuse(err, QStringLiteral("no item %1 in '%2'").arg(command.index).arg(command.text));
    }
  }
  for (const ActionArgument& action : actionArguments) {
    if (action.index >= itemArguments.size()) {
      return refuse(err, QStringLiteral("no item %1 in '%2'").arg(action.index).arg(action.text));
    }
  }
  std::unique_ptr<ProbeActions> actions;
  if (withActions) {
    actions = std::make_unique<ProbeActions>(actionsFolder, out);
    actions->load();
  }
  std::stable_sort(commands.begin(), commands.end(),
                   [](const TimedCommand& a, const TimedCommand& b) { return a.frame < b.frame; });
  const std::shared_ptr<VNKVideoOutput> output = prepareSoftwareOutput(*mode, options.output, kPrefix, err);
  if (!output) return 1;

  std::vector<LiveArgument> liveItems;
  for (const std::optional<LiveArgument>& live : liveArguments) {
    if (live) liveItems.push_back(*live);
  }
  ProbeLiveSources liveSources;
  if (!liveSources.prepare(liveItems, *mode, options.output.format, kPrefix, err)) return 1;

  // Unreadable files are named here and stay in the list as invalid items, which the rules skip.
  PlaylistDocument::Items items;
  for (size_t index = 0; index < itemArguments.size(); ++index) {
    items.push_back(liveArguments[index] ? makeLiveItem(*liveArguments[index], liveSources)
                                         : makePlaylistItem(itemArguments[index], kPrefix, err));
  }
  for (const ActionArgument& action : actionArguments) {
    const PlaylistItem::Ptr& item = items[action.index];
    QVariantList list = item->actions();
    list.append(QVariantMap{{kTimedItemActionTimeKey, action.time},
                            {kTimedItemActionNameKey, action.name},
                            {kTimedItemActionParameterKey, action.parameter}});
    item->setActions(list);
  }

  auto counter = std::make_shared<ProbeFrameCounter>(!liveItems.empty());
  int result = 0;
  {
    PlaylistDocument document;
    document.setChain(chain);
    document.setLoop(loop);
    document.setCueMode(cue);
    document.addClips(items);
    document.updatePlaylistItemsRelativeStartTimes();
    PlaylistDocument::setWindowControllerFactory(
        [out](PlaylistDocument& owner) { return std::make_shared<HeadlessPlaylistWindow>(owner, out); });
    document.makeWindowControllers();
    PlaylistDocument::setWindowControllerFactory(nullptr);
    auto* window = dynamic_cast<HeadlessPlaylistWindow*>(document.playlistWindowController());
    if (!window) {
      std::fprintf(err, "player: the document made no window\n");
      return 1;
    }

    DevicePlaybackController player;
    ProbeApplication application(player, actions.get());
    ApplicationDelegateProtocol::setApplicationDelegate(&application);
    // Timed actions: the window's trigger on the program's time information, in private defaults.
    UserDefaults actionDefaults{QString()};
    actionDefaults.setBool(QStringLiteral("Log_actions_in_as_run_logs"), logActions);
    std::unique_ptr<TimedItemActionTrigger> trigger;
    std::unique_ptr<TimeInformations> timeInformations;
    QObject observing;
    if (actions) {
      TimedItemActionTrigger::Environment environment;
      environment.defaults = &actionDefaults;
      trigger = std::make_unique<TimedItemActionTrigger>(std::move(environment));
      window->setItemChangeHandler([&](const PlaylistItem::Ptr& item) { trigger->startAnyOptionActionForPlaylistItem(item); });
      timeInformations = std::make_unique<TimeInformations>();
      application.setTimeInformations(timeInformations.get());
      timeInformations->observeValueForKey(
          QStringLiteral("timeInformation"),
          [&] {
            if (!window->isPlayerDelegate() || !TimedItemActionTrigger::runsInStatus(player.status())) return;
            const PlaylistItem::Ptr item = player.currentlyPlayingItem();
            if (!item) return;
            const double position = player.currentPositionInSeconds();
            const std::size_t index = document.indexOfPlaylistItem(item);
            actions->beginUpdate(index, position + item->inPointInSeconds(), counter->frames.load());
            trigger->executeActionsIfNeeded(item, position, document.displayName());
            actions->endUpdate();
          },
          &observing);
    }
    player.engine().addAuxiliaryOuput(counter);
    if (!player.selectOutputDevice(output)) {
      std::fprintf(err, "player: the player does not offer the software output\n");
      result = 1;
    }
    // Live items validate against their source and the output's mode, as the document does.
    for (const PlaylistItem::Ptr& item : items) {
      if (item->isLiveClip()) document.validatePlaylistItem(item);
    }

    // As the window's Play: from the first playable item.
    const PlaylistItem::Ptr first = document.firstPlayableItem();
    if (result == 0 && !first) {
      std::fprintf(err, "player: no playable item\n");
      result = 1;
    }
    if (result == 0) {
      window->expectItem();
      if (!player.playItem(first, 0, document.cueMode(), document.shouldHoldLastFrameForItem(first))) {
        std::fprintf(err, "player: the player did not take the first item\n");
        result = 1;
      }
    }

    std::size_t nextCommand = 0;
    uint64_t lastCommandFrame = 0;
    uint64_t reportsAtLastCommand = 0;
    uint64_t allReportsAtLastCommand = 0;
    std::optional<TimedCommand::Kind> lastKind;
    const auto send = [&](const TimedCommand& command) {
      const auto playAt = [&](const PlaylistItem::Ptr& item, bool cued) {
        if (!item) {
          std::fprintf(err, "player: no item for '%s'\n", command.text.toUtf8().constData());
          return;
        }
        window->expectItem();
        if (!player.playItem(item, 0, cued, document.shouldHoldLastFrameForItem(item))) {
          std::fprintf(err, "player: the player refused '%s'\n", command.text.toUtf8().constData());
        }
      };
      switch (command.kind) {
        case TimedCommand::Kind::Pause: player.pause(); break;
        case TimedCommand::Kind::Resume: player.resume(); break;
        case TimedCommand::Kind::Stop: player.stop(); break;
        case TimedCommand::Kind::Next:
          playAt(document.forcedNextValidItemAfterItem(player.currentlyPlayingItem()), document.cueMode());
          break;
        case TimedCommand::Kind::Previous:
          playAt(document.forcedPreviousValidItemBeforeItem(player.currentlyPlayingItem()), document.cueMode());
          break;
        case TimedCommand::Kind::Play: playAt(document.playlistItemAtIndex(command.index), document.cueMode()); break;
        case TimedCommand::Kind::Cue: playAt(document.playlistItemAtIndex(command.index), true); break;
        case TimedCommand::Kind::Seek: player.setCurrentPositionInSeconds(command.seconds); break;
      }
    };
    if (result == 0) {
      spinMainQueueUntil([&] {
        const uint64_t count = counter->frames.load();
        if (options.frames > 0 && count >= uint64_t(options.frames)) return true;
        // One command a turn, and only once the one before has been answered by a report (or
        // the output has gone on for a while without one): free-running, the engine is ahead of
        // the count, and a command must see what the one before it changed.
        const bool answered = nextCommand == 0 || window->reports() > allReportsAtLastCommand ||
                              count >= lastCommandFrame + kSettleFrames;
        if (nextCommand < commands.size() && count >= uint64_t(commands[nextCommand].frame) && answered) {
          lastCommandFrame = count;
          reportsAtLastCommand = window->statusReports();
          allReportsAtLastCommand = window->reports();
          lastKind = commands[nextCommand].kind;
          send(commands[nextCommand++]);
          return false;
        }
        if (nextCommand < commands.size() || player.itemToPlay()) return false;
        // The status reported is the one the last command led to once a report came after it, or
        // once the output has gone on for a while without one (a command that changed nothing).
        if (window->statusReports() == reportsAtLastCommand && count < lastCommandFrame + kSettleFrames) return false;
        const int32_t status = player.lastPlaybackStatus();
        if (status == EnginePlaybackStatusHoldLastFrame) return true;
        // A frame held or paused with nothing left to release it would be output for ever; after
        // `resume` the player is on its way out of it.
        if (status == EnginePlaybackStatusPaused || status == EnginePlaybackStatusHoldFirstFrame)
          return options.frames == 0 && lastKind != TimedCommand::Kind::Resume;
        // The list ended or was stopped: no item playing, nothing queued.
        return status == EnginePlaybackStatusStopped && (lastKind == TimedCommand::Kind::Stop || window->listEnded()) &&
               !player.currentlyPlayingItem() && player.engine().lockedItems().isEmpty();
      });
    }
    if (timeInformations) {
      application.setTimeInformations(nullptr);
      timeInformations.reset();
      window->setItemChangeHandler(nullptr);
    }
    player.endOutput();
    if (!spinMainQueueUntil([&] { return player.status() == EnginePlaybackStatusClosed; }, std::chrono::minutes(1))) {
      std::fprintf(err, "player: the output did not close\n");
      result = 1;
    }
    player.stopUsingEngine();
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  }
  // The items' sessions end in the background; the process must not exit under them.
  if (!VNKItem::waitForDiscardedSessions(std::chrono::seconds(60))) {
    std::fprintf(err, "player: the items' sessions did not stop\n");
    result = 1;
  }
  std::fprintf(out, "frames %llu\n", static_cast<unsigned long long>(counter->frames.load()));
  if (!liveItems.empty()) counter->livePictures.print(out);
  return result;
}
