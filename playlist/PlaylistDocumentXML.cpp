// The XML playlist: reading and writing.
#include "ApplicationDelegateProtocol.h"
#include "FileDatePrefetch.h"
#include "GenerateUniqueID.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PropertyList.h"
#include "StartDateTimeValue.h"
#include "UndoManager.h"
#include "UserDefaults.h"
#include "VNKLogController.h"
#include "WindowController.h"
#include "XMLPlaylistCoding.h"
#include "XMLValidation.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <pugixml.hpp>

#include <cstring>
#include <sstream>

namespace {

using Coding = XMLPlaylistCoding;

// Shared by the head and the separately printed items, whose indentation must agree for the joined
// text to look like one document.
const char* const kIndent = "    ";
const QString kXMLPlaylistType = QStringLiteral("XMLPlaylistDocument");
const QString kSchemaHostKey = QStringLiteral("XMLSchemaHost");
const QString kDefaultSchemaHost = QStringLiteral("www.caldranevideo.com");

// Collects the serialisation.
class ByteWriter : public pugi::xml_writer {
 public:
  // pugixml delivers its output in pieces through a buffer it uses again, so each piece is copied
  // onto the end.
  void write(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
  }
  // Open to dataOfType, which cuts the closing tag off and reserves room between two rounds of
  // printing.
  QByteArray bytes;
};

QByteArray cleanUtf8(const QString& text) { return XMLValidation::validXMLString(text).toUtf8(); }

// An empty text gives an empty element.
void appendText(pugi::xml_node& parent, const char* name, const char* text) {
  pugi::xml_node child = parent.append_child(name);
  if (*text) child.text().set(text);
}

// Null tells the caller to leave the element out. On reading, a missing element keeps the current
// mode, so an unlisted mode is not turned into another one.
const char* counterModeName(int32_t mode) {
  switch (mode) {
    case 0:
      return "item";
    case 1:
      return "playlist";
    default:
      return nullptr;
  }
}

// The version attribute split at "."; 0.0 without two parts.
void formatVersion(const pugi::xml_node& root, int32_t* major, int32_t* minor) {
  // "3.1" gives 3 and 1, and so does "3.1.2", whose third part is ignored. A lone "3" gives 0.0,
  // which passes the test for newer formats.
  const QStringList parts = QString::fromUtf8(root.attribute("version").value()).split(u'.');
  *major = 0;
  *minor = 0;
  if (parts.size() < 2) return;
  *major = Coding::intValue(parts[0].toUtf8().constData());
  *minor = Coding::intValue(parts[1].toUtf8().constData());
}

// Property-list playlists are small: more than this is not one.
constexpr qint64 kLargestPropertyListPlaylist = qint64(512) * 1024 * 1024;

}  // namespace

// Writing.

std::optional<QByteArray> PlaylistDocument::dataOfType(const QString& typeName, QString* error) const {
  (void)error;
  // Refused without filling in the error; writeToURL supplies the message if it is still empty.
  if (typeName != kXMLPlaylistType) return std::nullopt;
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");
  pugi::xml_node root = document.append_child("playlistDocument");
  const QByteArray version =
      QByteArray::number(documentFormatMajorVersion()) + '.' + QByteArray::number(documentFormatMinorVersion());
  root.append_attribute("version").set_value(version.constData());
  root.append_attribute("xmlns:xsi").set_value("http://www.w3.org/2001/XMLSchema-instance");
  QString host = UserDefaults::standardUserDefaults().stringForKey(kSchemaHostKey);
  if (host.isEmpty()) host = kDefaultSchemaHost;
  root.append_attribute("xsi:noNamespaceSchemaLocation")
      .set_value(cleanUtf8(QStringLiteral("http://%1/XSDs/CaldraneVideoSchema30.xsd").arg(host)).constData());
  settingsXMLElement(root);
  // The head up to the root's closing tag, then each item printed as the whole tree would print
  // it, from a small tree of its own: a long playlist never builds one large tree.
  ByteWriter writer;
  document.save(writer, kIndent, pugi::format_indent, pugi::encoding_utf8);
  static const QByteArray kClosing = QByteArrayLiteral("</playlistDocument>\n");
  // The closing tag is cut off so that the items can be appended inside the root. The comparison
  // relies on the settings child, which makes pugixml write the root with separate opening and
  // closing tags. If the text ends otherwise, nothing is returned rather than a broken file.
  if (!writer.bytes.endsWith(kClosing)) return std::nullopt;
  writer.bytes.chop(kClosing.size());
  {
    // Held from the estimate to the last item, so both loops see the same list.
    std::lock_guard lock(itemsLock_);
    // Room for the whole file at once: thumbnails make most of it.
    qsizetype estimate = writer.bytes.size() + kClosing.size();
    // The 4096 bytes allow for an item's fields beside its thumbnail: 100 items reserve 409,600
    // bytes plus their thumbnail texts. It is only an estimate, and a longer text still fits
    // because the array grows.
    for (const PlaylistItem::Ptr& item : playlistItems_) estimate += item->thumbnailTextSize() + 4096;
    writer.bytes.reserve(estimate);
    pugi::xml_document scratch;
    pugi::xml_node parent = scratch.append_child("playlistDocument");
    for (const PlaylistItem::Ptr& item : playlistItems_) {
      const pugi::xml_node element = item->XMLElement(parent);
      // Depth 1 indents the item as a child of the root, although it is printed on its own.
      element.print(writer, kIndent, pugi::format_indent, pugi::encoding_utf8, 1);
      // Removed only after printing, as the handle is no longer valid afterwards. The scratch tree
      // thus holds one item at a time, with its thumbnail text.
      parent.remove_child(element);
    }
  }
  writer.bytes.append(kClosing);
  return writer.bytes;
}

// Adds the element to the given parent, which keeps it; the returned node is just a handle into
// the same tree. setSettingsWithXMLElement is its counterpart and must know the same element
// names.
pugi::xml_node PlaylistDocument::settingsXMLElement(pugi::xml_node& parent) const {
  pugi::xml_node settings = parent.append_child("settings");
  appendText(settings, "loop", loop() ? "true" : "false");
  appendText(settings, "chain", chain() ? "true" : "false");
  appendText(settings, "cue", cueMode() ? "true" : "false");
  appendText(settings, "showThumbnails", showThumbnails() ? "true" : "false");
  appendText(settings, "uniqueID", cleanUtf8(uniqueID()).constData());
  appendText(settings, "playerUniqueID", cleanUtf8(playerUniqueID()).constData());
  if (const char* name = counterModeName(leftCounterMode())) appendText(settings, "leftCounterMode", name);
  if (const char* name = counterModeName(rightCounterMode())) appendText(settings, "rightCounterMode", name);
  // Without a window the frame stays at zeros and is written so. The reader ignores it then, since
  // it requires a width and height above 20.
  QRectF frame;
  const auto& controllers = windowControllers();
  if (!controllers.empty() && controllers.front()) frame = controllers.front()->windowFrame();
  pugi::xml_node rectangle = settings.append_child("windowRectangle");
  // One buffer serves all four values because set_value copies the text before the next call
  // overwrites it.
  char buffer[512];
  rectangle.append_attribute("x").set_value(Coding::fixedText(frame.x(), 1, buffer));
  rectangle.append_attribute("y").set_value(Coding::fixedText(frame.y(), 1, buffer));
  rectangle.append_attribute("width").set_value(Coding::fixedText(frame.width(), 1, buffer));
  rectangle.append_attribute("height").set_value(Coding::fixedText(frame.height(), 1, buffer));
  return settings;
}

// A plain save: the document and its items keep their unique IDs.
bool PlaylistDocument::writeToURL(const QUrl& url, const QString& typeName, QString* error) {
  return writeToURL(url, typeName, SaveOperationSave, error);
}

bool PlaylistDocument::writeToURL(const QUrl& url, const QString& typeName, SaveOperation operation,
                                  QString* error) {
  // A copy saved under a new name gets IDs of its own, so it cannot be mistaken for the original.
  // They are set before dataOfType runs, as the file must contain them, and the lock ends with
  // this block because dataOfType takes it again.
  if (operation == SaveOperationSaveAs) {
    setUniqueID(GenerateUniqueID::generateUniqueID());
    std::lock_guard lock(itemsLock_);
    for (const PlaylistItem::Ptr& item : playlistItems_) item->setUniqueID(GenerateUniqueID::generateUniqueID());
  }
  const std::optional<QByteArray> data = dataOfType(typeName, error);
  if (!data) {
    if (error && error->isEmpty()) *error = QStringLiteral("Playlists are saved only as XML playlists.");
    return false;
  }
  // QSaveFile writes to a temporary file and replaces the target only in commit. A full disk or a
  // short write therefore leaves the earlier playlist as it was.
  QSaveFile file(url.toLocalFile());
  if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit()) {
    if (error) *error = QStringLiteral("The playlist could not be written: %1").arg(file.errorString());
    return false;
  }
  return true;
}

// Reading.

std::unique_ptr<pugi::xml_document> PlaylistDocument::tidyXMLDocumentWithData(const QByteArray& data,
                                                                              QString* error) {
  return Coding::parse(data, error);
}

// Checks the text, the root's name, the version and the items in that order, and returns false
// before the document has been touched if one of them fails.
bool PlaylistDocument::readFromKLDV3Data(const QByteArray& data, QString* error) {
  const std::unique_ptr<pugi::xml_document> document = Coding::parse(data, error);
  if (!document) return false;
  const pugi::xml_node root = document->document_element();
  if (std::strcmp(root.name(), "playlistDocument") != 0) {
    if (error)
      *error = QStringLiteral("The file is not a playlist: its root element is '%1'.")
                   .arg(XMLValidation::validXMLString(QString::fromUtf8(root.name())));
    return false;
  }
  int32_t major = 0, minor = 0;
  formatVersion(root, &major, &minor);
  // Only the major number is compared. If this system writes major 3, a 3.9 file is still read,
  // while a 4.0 file is refused.
  if (major > documentFormatMajorVersion()) {
    if (error)
      *error = QStringLiteral("The playlist was written in the newer format %1.%2, which this version cannot read.")
                   .arg(major)
                   .arg(minor);
    return false;
  }
  // Everything is read into new objects first; the document changes only once all of it read.
  const std::optional<Items> items = itemsFromKLDV3RootElement(root, error);
  if (!items) return false;

  UndoManager* undo = undoManager();
  // Filling the document from a file is not an edit, so it must not be undoable. Each disable
  // needs its matching enable, and no return may be placed between the two.
  undo->disableUndoRegistration();
  if (const pugi::xml_node settings = root.child("settings")) setSettingsWithXMLElement(settings);
  removeAllClips();
  addClips(*items);
  undo->enableUndoRegistration();
  // Runs once the new items are in the document, since it works on the document's own list.
  validateUnvalidatedPlaylistItems();

  // A start time set by hand takes precedence. Otherwise the handed-over time is used only if its
  // file path is that of this document.
  if (!manuallySetStartTimeOffset()) {
    const std::optional<QVariantMap> info = ApplicationDelegateProtocol::applicationDelegate().lastOpenedPlaylistWithKLDTInfo();
    if (info && !fileURL().isEmpty()) {
      const QVariant entry = info->value(QStringLiteral("PlaylistFileURL"));
      const QUrl url = entry.typeId() == QMetaType::QUrl ? entry.toUrl() : QUrl(entry.toString());
      const QString path = url.isLocalFile() ? url.toLocalFile() : entry.toString();
      if (!path.isEmpty() && path == fileURL().toLocalFile()) {
        // The information came from another program: a value that is not a time is ignored.
        if (const std::optional<QDateTime> start = startDateTimeFromValue(info->value(QStringLiteral("StartDateTime"))))
          setStartTimeOffsetDate(*start);
      }
    }
  }
  return true;
}

// Settings absent from the file keep their present values. Each call of text sets found anew, so
// it must be tested before the next element is looked up.
void PlaylistDocument::setSettingsWithXMLElement(const pugi::xml_node& element) {
  bool found = false;
  const auto text = [&](const char* name) { return Coding::childText(element, name, &found); };
  const char* value = text("loop");
  if (found) setLoop(Coding::readsAsTrue(value));
  value = text("chain");
  if (found) setChain(Coding::readsAsTrue(value));
  value = text("cue");
  if (found) setCueMode(Coding::readsAsTrue(value));
  value = text("showThumbnails");
  if (found) setShowThumbnails(Coding::readsAsTrue(value));
  value = text("uniqueID");
  if (found) setUniqueID(Coding::qstring(value));
  value = text("playerUniqueID");
  if (found) setPlayerUniqueID(Coding::qstring(value));
  const auto counterMode = [](const char* name, int32_t current) {
    const QString lower = Coding::qstring(name).toLower();
    if (lower == QLatin1String("item")) return 0;
    if (lower == QLatin1String("playlist")) return 1;
    // An unknown name leaves the mode unchanged.
    return current;
  };
  value = text("leftCounterMode");
  if (found) setLeftCounterMode(counterMode(value, leftCounterMode()));
  value = text("rightCounterMode");
  if (found) setRightCounterMode(counterMode(value, rightCounterMode()));
  if (const pugi::xml_node rectangle = element.child("windowRectangle")) {
    const double x = Coding::floatValue(rectangle.attribute("x").value());
    const double y = Coding::floatValue(rectangle.attribute("y").value());
    const double width = Coding::floatValue(rectangle.attribute("width").value());
    const double height = Coding::floatValue(rectangle.attribute("height").value());
    // Leaves out frames too small to use and the zeros written for a document without a window. A
    // missing attribute reads as empty text and goes through the same test.
    if (width > 20 && y > 0 && height > 20) setRestoredWindowFrame(QRectF(x, y, width, height));
  }
}

// The lenient reading: with no error pointer, unreadable items are logged and skipped, and the
// rest are returned.
PlaylistDocument::Items PlaylistDocument::itemsFromKLDV3RootElement(const pugi::xml_node& root) {
  std::optional<Items> items = itemsFromKLDV3RootElement(root, nullptr);
  return items ? std::move(*items) : Items{};
}

// The error pointer also selects the behaviour. With one, the first unreadable item ends the
// reading and gives nullopt; with null, that item is logged and left out. The document's own list
// is not changed in either case.
std::optional<PlaylistDocument::Items> PlaylistDocument::itemsFromKLDV3RootElement(const pugi::xml_node& root,
                                                                                   QString* error) {
  PlaybackController* player = ApplicationDelegateProtocol::applicationDelegate().videoPlayer();
  const bool hasOutputDevice = player && player->selectedOutputDevice();
  int32_t major = 0, minor = 0;
  formatVersion(root, &major, &minor);
  Items items;
  QSet<QString> acceptedIDs;
  std::size_t index = 0;
  std::vector<FileDatePrefetch::Entry> paths;
  for (const pugi::xml_node& element : root.children("playlistItem")) {
    const char* path = element.child("mediaFilePath").text().get();
    // The key is the address of the text inside the parsed tree, so the tree must stay unchanged
    // while the dates are in use.
    paths.push_back({path, Coding::qstring(path)});
  }
  const FileDatePrefetch dates(std::move(paths));
  for (const pugi::xml_node& element : root.children("playlistItem")) {
    QString reason;
    const PlaylistItem::Ptr item = PlaylistItem::itemWithXMLElement(element, major, minor, &reason);
    if (!item) {
      // Dropped files lose only the unreadable item; an opened file is refused whole.
      if (error) {
        *error = QStringLiteral("Item %1 of the playlist cannot be read: %2").arg(index + 1).arg(reason);
        return std::nullopt;
      }
      VNKLogController::sharedLogController().logMessage(
          QStringLiteral("Item %1 of the playlist left out: %2").arg(index + 1).arg(reason), displayName(),
          VNKLogLevelWarning, false);
      ++index;
      continue;
    }
    ++index;
    // The IDs accepted so far are distinct, so an ID matches at most one of them.
    QString id = item->uniqueID();
    // The first item with an ID keeps it, and later ones get a new one: of A, B, A only the third
    // changes. The loop also covers a generated ID that is already taken. Empty IDs are exempt and
    // may repeat.
    while (!id.isEmpty() && acceptedIDs.contains(id)) {
      id = GenerateUniqueID::generateUniqueID();
      item->setUniqueID(id);
      VNKLogController::sharedLogController().logMessage(
          QStringLiteral("'%1' - '%2' - Duplicate UID - Modified to %3").arg(displayName(), item->displayName(), id),
          displayName(), VNKLogLevelWarning, false);
    }
    if (!id.isEmpty()) acceptedIDs.insert(id);
    const int32_t status = item->validationStatus();
    // A stored failure may be out of date, for instance when a drive is connected again, so it is
    // reset and validateUnvalidatedPlaylistItems examines the file afresh.
    if (status == ValidationStatusInvalid || status == ValidationStatusOffline) {
      item->setValidationStatus(ValidationStatusNotYetValidated);
      item->setValidationErrorReason(ValidationErrorReasonNone);
    } else if (status == ValidationStatusValid && hasOutputDevice && !item->isStillImage() && !item->isSoundFile() &&
               !itemFramesPerSecondIsMultipleOfOutput(item)) {
      // The status stays valid, the same pairing validateFramesPerSecondForItem produces for a
      // wrong rate.
      item->setValidationErrorReason(ValidationErrorReasonIncorrectFrameRate);
    }
    items.push_back(item);
  }
  return items;
}

// The extension chooses the parser and the content must then agree with it. A file that cannot be
// opened or parsed is reported as unknown, with no further reason.
int32_t PlaylistDocument::playlistDocumentFormatAtPath(const QString& path) {
  const QString extension = QFileInfo(path).suffix();
  if (extension == QLatin1String("vpls")) {
    // Read as the document reads it, and told apart by the same rule.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestPropertyListPlaylist) return PlaylistDocumentFormatUnknown;
    QVariant parsed;
    if (!PropertyList::propertyListWithData(file.readAll(), &parsed, nullptr) || parsed.typeId() != QMetaType::QVariantMap)
      return PlaylistDocumentFormatUnknown;
    return propertyListPlaylistFormat(parsed.toMap());
  }
  if (extension == QLatin1String("xpls")) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return PlaylistDocumentFormatUnknown;
    // Here it is enough that the text parses. The root's name and the version are examined when
    // the document is read, in readFromKLDV3Data.
    return tidyXMLDocumentWithData(file.readAll(), nullptr) ? PlaylistDocumentFormatXML : PlaylistDocumentFormatUnknown;
  }
  return PlaylistDocumentFormatUnknown;
}
