// caldrane-probe inspect: the clip inspector, without its panel, on a validated document of the
// items; each --do command is run in turn and answered with one JSON line: the command, the alert
// it showed, the undo and redo names, whether it marked the document, the title and warning lines,
// the pane shown and the items.
#include "InspectTimeline.h"
#include "ProbeCommands.h"
#include "ProbeValidation.h"
#include "ProbeValidationApplication.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

#include "AlertPresenter.h"
#include "ApplicationDelegateProtocol.h"
#include "AttributesClipInspectorViewController.h"
#include "ClipInspectorWindowController.h"
#include "DevicePlaybackController.h"
#include "InfoClipInspectorViewController.h"
#include "MetadataClipInspectorViewController.h"
#include "NotificationCenter.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "ProbeWindowView.h"
#include "UndoManager.h"
#include "UserDefaults.h"
#include "VNKDeviceDisplayMode.h"
#include "VNKDisplayMode.h"
#include "VNKVideoOutput.h"

namespace {

constexpr const char* kPrefix = "inspect";
constexpr OutputOptionSet kOutputOptions{"--output-mode", false};
// Registered as a default in runInspectCommand before the items are created.
constexpr double kStillImagesDefaultDuration = 10.0;

// Answers every alert with its first button and keeps what the last one said: its informative
// text, or its message when it has none (the message is then often just the program's name).
class RecordingAlertPresenter : public AlertPresenter {
 public:
  // Returns at once instead of waiting for an operator, so a command that raises an alert runs to
  // its end. When one command raises several, the text of the last one remains.
  int runModal(const AlertRequest& alert) override {
    lastMessage = alert.informativeText.isEmpty() ? alert.messageText : alert.informativeText;
    // The count tells whether a command showed an alert; lastMessage cannot, since it keeps its
    // text from earlier commands.
    ++count;
    return 0;
  }
  // No path is given, as if the panel had been cancelled.
  std::optional<QString> runSavePanel(const QString&, const QString&, const QStringList&) override { return std::nullopt; }
  QString lastMessage;
  int count = 0;
};

void printUsage(FILE* err) {
  std::fprintf(err,
               "usage: caldrane-probe inspect [--output-mode NAME] [--logos NAME,...] ITEM... --do CMD...\n"
               "  ITEM: PATH[@IN:OUT][#MODE][!STATUS] or =SECONDS[#MODE][!STATUS]\n");
}

int refuse(FILE* err, const QString& problem) {
  const int code = refuseArguments(err, kPrefix, problem);
  printUsage(err);
  return code;
}

// Delivers the posted events, then processes what is pending without waiting for more, so that
// work queued by a step is done before its result is read.
void drainMainQueue() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Tests for a null string, not an empty one: an empty title is still reported as "", and just a
// QString() becomes null.
QJsonValue textOrNull(const QString& text) { return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

// Finds the shown pane by comparing its pointer with the inspector's panes. One that is none of
// info, metadata or attributes is reported as the timeline; with no pane at all the object stays
// empty.
QJsonObject paneReport(const ClipInspectorWindowController& inspector) {
  const ClipInspectorViewController* pane = inspector.currentPanelViewController();
  QJsonObject report;
  if (pane == inspector.infoClipInspectorViewController()) {
    const auto& state = inspector.infoClipInspectorViewController()->state();
    report.insert("label", state.selectionValidationLabel);
    // Each label becomes a key of its own. QJsonObject sorts its keys, so the order of the pane's
    // lines does not show in the output.
    for (const auto& [label, value] : state.infos) report.insert(label, value);
  } else if (pane == inspector.metadataClipInspectorViewController()) {
    const MetadataClipInspectorViewController& metadata = *inspector.metadataClipInspectorViewController();
    report.insert("label", metadata.state().selectionValidationLabel);
    QJsonArray rows;
    for (int row = 0; row < metadata.numberOfRowsInTableView(); ++row) {
      // Rows are pairs in an array rather than keys of an object, which keeps the table's order
      // and any repeated key.
      rows.append(QJsonArray{metadata.objectValueForTableColumn(QStringLiteral("key"), row).toString(),
                             metadata.objectValueForTableColumn(QStringLiteral("value"), row).toString()});
    }
    report.insert("rows", rows);
  } else if (pane == inspector.attributesClipInspectorViewController()) {
    using CheckState = AttributesClipInspectorViewController::CheckState;
    const auto& state = inspector.attributesClipInspectorViewController()->state();
    report.insert("label", state.selectionValidationLabel);
    // A menu without a selected item passes a null string and so reports null; the next two menus
    // work the same way.
    report.insert("playback", textOrNull(state.playbackMode.selectedItem() ? state.playbackMode.selectedTitle() : QString()));
    report.insert("resize", textOrNull(state.resizeMode.selectedItem() ? state.resizeMode.selectedTitle() : QString()));
    report.insert("logo", textOrNull(state.logoOverlay.selectedItem() ? state.logoOverlay.selectedTitle() : QString()));
    report.insert("reverse", state.reverseFieldOrder == CheckState::On ? "on" : state.reverseFieldOrder == CheckState::Off ? "off" : "mixed");
    report.insert("volume", state.audioVolume);
    bool isNumber = false;
    const double decibels = state.audioVolumeDBText.toDouble(&isNumber);
    // The decibel text becomes a number just when the field is enabled and the text parses;
    // otherwise the value is null.
    report.insert("db", state.audioVolumeDBFieldEnabled && isNumber ? QJsonValue(decibels) : QJsonValue(QJsonValue::Null));
  } else if (pane) {
    const QJsonObject timeline = inspectTimelinePane(inspector);
    for (auto it = timeline.begin(); it != timeline.end(); ++it) report.insert(it.key(), it.value());
  }
  return report;
}

// Extends the document's general report with the fields that the inspector can edit or depends on.
// The two lists are matched by index, so both must follow the document's order; the loop ends with
// the shorter one.
QJsonArray itemsReport(const PlaylistDocument& document) {
  QJsonArray items = playlistDocumentReport(document, {}, true).value("items").toArray();
  const PlaylistDocument::Items listed = document.playlistItems();
  for (qsizetype index = 0; index < items.size() && std::size_t(index) < listed.size(); ++index) {
    QJsonObject item = items[index].toObject();
    const PlaylistItem& listedItem = *listed[std::size_t(index)];
    item.insert("mediaDuration", listedItem.mediaFileDurationInSeconds());
    item.insert("playbackMode", listedItem.playbackMode());
    item.insert("reverseFieldOrder", listedItem.reverseFieldOrder());
    item.insert("logoIsEnabled", listedItem.logoIsEnabled());
    // toObject gave a copy, so the extended object has to be stored back.
    items[index] = item;
  }
  return items;
}

// The rows of a select= command: empty for none; false for a row that is not a number or not in
// the document.
bool parseRows(const QString& text, std::size_t count, std::vector<std::size_t>* rows) {
  // Splitting an empty text would give one empty part, which is not a number and would be refused
  // below.
  if (text.isEmpty()) return true;
  for (const QString& part : text.split(u',')) {
    bool isNumber = false;
    const int row = part.trimmed().toInt(&isNumber);
    // With three items "0, 2" gives rows 0 and 2, while "3", "-1" and "1,,2" are refused. Rows
    // read before a bad part stay in `rows`, so the caller must not use them after false.
    if (!isNumber || row < 0 || std::size_t(row) >= count) return false;
    rows->push_back(std::size_t(row));
  }
  return true;
}

// Runs one of the inspector's own commands; false when `command` is not one of them. `error`
// tells why one of them could not be read.
bool runInspectorCommand(ClipInspectorWindowController& inspector, PlaylistDocument& document, const QString& command,
                         QString* error) {
  // Splits at the first equals sign, so the value may contain more of them: "logo=a=b" has the
  // name "logo" and the value "a=b". Keeping the position separates "select=", which clears the
  // selection, from a bare "select", which is not a command here.
  const qsizetype equals = command.indexOf(u'=');
  const QString name = equals < 0 ? command : command.left(equals);
  const QString value = equals < 0 ? QString() : command.mid(equals + 1);
  AttributesClipInspectorViewController& attributes = *inspector.attributesClipInspectorViewController();
  if (name == QLatin1String("select") && equals >= 0) {
    std::vector<std::size_t> rows;
    if (!parseRows(value, document.playlistItemsCount(), &rows)) {
      *error = QStringLiteral("bad rows '%1'").arg(value);
      // True although it failed: the command was recognised, and `error` carries the failure. The
      // other branches with a bad value do the same.
      return true;
    }
    // As the playlist window feeds it.
    if (rows.empty()) {
      inspector.setCurrentDocument(nullptr);
      inspector.setClipsArray({});
    } else {
      std::vector<PlaylistItem::Ptr> clips;
      for (std::size_t row : rows) clips.push_back(document.playlistItemAtIndex(row));
      inspector.setCurrentDocument(&document);
      inspector.setClipsArray(clips);
    }
  } else if (name == QLatin1String("pane") && equals >= 0) {
    const QStringList panes{QStringLiteral("info"), QStringLiteral("timeline"), QStringLiteral("metadata"), QStringLiteral("attributes")};
    // The position in the list is the pane's identifier, so "metadata" selects 2. Reordering the
    // names would open other panes.
    const int identifier = int(panes.indexOf(value));
    if (identifier < 0) {
      *error = QStringLiteral("unknown pane '%1'").arg(value);
      return true;
    }
    inspector.selectPaneWithIdentifier(identifier);
  } else if (command == QLatin1String("undo") || command == QLatin1String("redo")) {
    // The same manager that the report line reads the undo and redo names from.
    UndoManager* undoManager = inspector.windowWillReturnUndoManager();
    if (command == QLatin1String("undo")) {
      undoManager->undo();
    } else {
      undoManager->redo();
    }
  } else if (name == QLatin1String("playback") && equals >= 0) {
    // The title or tag has to be in the menu; a value that is not there becomes an error and ends
    // the run.
    if (!attributes.selectPlaybackModeItemWithTitleOrTag(value)) *error = QStringLiteral("no playback mode '%1' in the menu").arg(value);
  } else if (name == QLatin1String("resize") && equals >= 0) {
    if (!attributes.selectResizeModeItemWithTitleOrTag(value)) *error = QStringLiteral("no resize mode '%1' in the menu").arg(value);
  } else if (name == QLatin1String("logo") && equals >= 0) {
    if (!attributes.selectLogoOverlayItemWithTitle(value)) *error = QStringLiteral("no logo '%1' in the menu").arg(value);
  } else if (name == QLatin1String("reverse") && equals >= 0) {
    if (value != QLatin1String("on") && value != QLatin1String("off")) {
      *error = QStringLiteral("reverse takes on or off, not '%1'").arg(value);
      return true;
    }
    using CheckState = AttributesClipInspectorViewController::CheckState;
    // The state goes first because the action below takes no argument and can learn the new value
    // just from the box.
    attributes.setReverseFieldOrderCheckBoxState(value == QLatin1String("on") ? CheckState::On : CheckState::Off);
    attributes.reverseFieldOrderCheckBoxDidChange();
  } else if (name == QLatin1String("volume") && equals >= 0) {
    const std::optional<double> gain = finiteNumber(value);
    // Zero is a valid gain; negative and non-finite numbers are refused before they reach the
    // slider action.
    if (!gain || *gain < 0) {
      *error = QStringLiteral("bad gain '%1'").arg(value);
      return true;
    }
    attributes.audioVolumeSliderAction(*gain);
  } else if (name == QLatin1String("db") && equals >= 0) {
    // The number is just checked here. The field's action gets the text itself, as if typed, and
    // negative decibels are allowed, unlike a negative gain.
    if (!finiteNumber(value)) {
      *error = QStringLiteral("bad decibels '%1'").arg(value);
      return true;
    }
    attributes.audioVolumeDBFieldAction(value);
  } else {
    // Leaves `error` empty, which tells the caller that it may offer the command to the timeline's
    // own commands.
    return false;
  }
  return true;
}

}  // namespace

// Parses everything first, then prepares the output, validates the items in a document and runs
// the commands on a headless inspector. Returns 1 when there is no output, 2 when a command is
// unknown or unreadable, and otherwise the code from the argument check or the validation, 0 being
// success.
int runInspectCommand(const QStringList& arguments, FILE* out, FILE* err) {
  OutputOptions options;
  // The mode used when --output-mode is not given.
  options.modeName = QStringLiteral("1080i 50");
  std::vector<ItemArgument> itemArguments;
  QStringList commands;
  QStringList logos;
  bool inCommands = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    QString problem;
    // Everything after --do is a command, even text that begins with dashes, so options and items
    // have to come before it.
    if (inCommands) {
      commands << argument;
    } else if (argument == QLatin1String("--do")) {
      inCommands = true;
    } else if (argument == QLatin1String("--logos")) {
      // Steps onto the value, which the loop's own increment then passes. As the last argument,
      // --logos has no value and is refused.
      if (++i >= arguments.size()) return refuse(err, "--logos needs a value");
      logos = arguments[i].split(u',', Qt::SkipEmptyParts);
    } else if (takeOutputOption(arguments, i, kOutputOptions, options, &problem)) {
      // The option was taken even when its value is bad; `problem` tells the two cases apart.
      if (!problem.isEmpty()) return refuse(err, problem);
    } else if (argument.startsWith("--")) {
      // Tested before the item syntax, so a path beginning with two dashes must be written another
      // way, such as "./--clip.mov".
      return refuse(err, QStringLiteral("unknown option '%1'").arg(argument));
    } else {
      const std::optional<ItemArgument> item = parseItemArgument(argument, &problem);
      if (!item) return refuse(err, problem);
      itemArguments.push_back(*item);
    }
  }
  if (itemArguments.empty()) return refuse(err, "give at least one item");
  if (commands.isEmpty()) return refuse(err, "give the commands after --do");
  QString modeProblem;
  const VNKDisplayMode::ConstPtr mode = outputDisplayMode(options, kOutputOptions, &modeProblem);
  // The mode is settled before any output, item or document exists, so a bad name needs no
  // teardown.
  if (!mode) return refuse(err, modeProblem);

  UserDefaults::standardUserDefaults().registerDefaults(
      {{QStringLiteral("StillImagesDefaultDuration"), kStillImagesDefaultDuration}});
  const std::shared_ptr<VNKVideoOutput> output = prepareSoftwareOutput(*mode, options.output, kPrefix, err);
  if (!output) return 1;

  PlaylistDocument::Items items;
  for (const ItemArgument& argument : itemArguments) items.push_back(unvalidatedItem(argument, kPrefix, err));

  int result = 0;
  {
    PlaylistDocument document;
    // The items as a playlist file gives them: their adding is no step to undo.
    document.undoManager()->disableUndoRegistration();
    document.addClips(items);
    // Registration is on again before the commands run; otherwise their edits could not be undone.
    document.undoManager()->enableUndoRegistration();
    DevicePlaybackController player;
    ProbeValidationApplication application(player);
    // The global delegate points at a local object, so it has to be reset before this block ends.
    ApplicationDelegateProtocol::setApplicationDelegate(&application);
    // A failure skips the commands but not the teardown at the end of the block.
    result = validateDocumentItems(document, player, output, options.modeName, kPrefix, err);
    if (result == 0) {
      // Runs what the validation left queued before the change count is cleared below, so that it
      // does not count as an edit afterwards.
      drainMainQueue();
    }
    if (result == 0) {
      // Validation is not an edit the operator made.
      document.updateChangeCount(DocumentBase::ChangeCleared);
      // The document's window, headless: the Timeline pane splits through it.
      auto window = std::make_shared<PlaylistWindowController>(document);
      document.addWindowController(window);
      window->setView(std::make_shared<ProbeWindowView>());
      // The inspector's own settings and notices: nothing of the user's is read or written.
      UserDefaults defaults{QString()};
      NotificationCenter center;
      // The defaults, the center and the presenter are handed over as plain pointers. They are
      // declared outside the inspector's block, so they outlive it.
      RecordingAlertPresenter alerts;
      ClipInspectorServices services;
      services.defaults = &defaults;
      services.center = &center;
      services.alertPresenter = [&alerts] { return static_cast<AlertPresenter*>(&alerts); };
      services.applicationName = QStringLiteral("Caldrane Video");
      // Asks the player at each call instead of storing a mode, so a change of the selected mode
      // is seen. Without a selected mode there is no rate to give.
      services.playerDisplayMode = [&player]() -> std::optional<ClipInspectorDisplayModeRate> {
        const std::shared_ptr<const VNKDeviceDisplayMode> selected = player.selectedDisplayMode();
        if (!selected) return std::nullopt;
        return ClipInspectorDisplayModeRate{selected->timeScale(), selected->frameDuration()};
      };
      services.makePreview = inspectStandInPreviewFactory();
      // The menu gets its logo names from --logos; the list is copied into the function.
      services.logoFilenames = [logos] { return logos; };
      {
        // The services are moved in, so `services` must not be used after this.
        ClipInspectorWindowController inspector(std::move(services));
        inspector.loadWindow();
        for (const QString& command : commands) {
          // Both counters are taken before the command, so the line tells just what this one did,
          // not what earlier ones left behind.
          const int alertsBefore = alerts.count;
          const int changesBefore = document.changeCount();
          QString error;
          bool known = runInspectorCommand(inspector, document, command, &error);
          // The timeline is asked just when the inspector did not know the command, so a name
          // known to both goes to the inspector.
          if (!known && error.isEmpty()) known = runInspectTimelineCommand(inspector, command, &error);
          // Ends the run at the first bad command. The lines of the earlier commands are already
          // out, and the remaining commands are not run.
          if (!error.isEmpty() || !known) {
            std::fprintf(err, "inspect: %s\n",
                         (error.isEmpty() ? QStringLiteral("unknown command '%1'").arg(command) : error).toUtf8().constData());
            result = 2;
            break;
          }
          // Lets queued updates reach the document and the panes, so that the line shows the state
          // after the command.
          drainMainQueue();
          const UndoManager* undoManager = inspector.windowWillReturnUndoManager();
          const ClipInspectorHeader& header = inspector.header();
          const QJsonValue null(QJsonValue::Null);
          const QJsonObject line{
              {"do", command},
              {"alert", alerts.count > alertsBefore ? QJsonValue(alerts.lastMessage) : null},
              {"undo", undoManager->canUndo() ? QJsonValue(undoManager->undoActionName()) : null},
              {"redo", undoManager->canRedo() ? QJsonValue(undoManager->redoActionName()) : null},
              {"changed", document.changeCount() != changesBefore},
              {"title", header.title},
              {"warning", header.warningLineVisible ? QJsonValue(header.warningText) : null},
              {"pane", paneReport(inspector)},
              {"items", itemsReport(document)},
          };
          std::fprintf(out, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
          // Each line is out before the next command starts, so it can be read even if a later
          // command fails.
          std::fflush(out);
        }
        // Lets go of the document and the clips while both still exist, before the inspector is
        // destroyed.
        inspector.setCurrentDocument(nullptr);
        inspector.setClipsArray({});
      }
    }
    // Also reached after a failed validation, and done while the player and the document are still
    // alive.
    player.stopUsingEngine();
    // Cleared before `application` goes out of scope, since the global pointer would otherwise
    // dangle.
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  }
  return result;
}
