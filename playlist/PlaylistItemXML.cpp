// The playlist item's element of the XML playlist, written and read.
#include "ApplicationDelegateProtocol.h"
#include "Base64.h"
#include "FileDatePrefetch.h"
#include "LivePlaylistItem.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "UserDefaults.h"
#include "VNKLogController.h"
#include "XMLPlaylistCoding.h"
#include "XMLValidation.h"

#include <pugixml.hpp>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

using Coding = XMLPlaylistCoding;

// Shared by writer and reader: a mode equal to this user default is stored as an empty element and
// looked up again on reading.
const QString kDefaultResizeModeKey = QStringLiteral("defaultResizeMode");

// One number and its text in the file. The tables are searched rather than indexed, so values may
// be negative or have gaps, as the reasons do between 2 and 6.
struct Name {
  int32_t value;
  const char* text;
};

// "undefined" is listed, so -1 survives being written and read; text that matches no entry takes
// the reader's fallback instead.
constexpr Name kPlaybackModeNames[] = {
    {PlaylistItemPlaybackModeNormal, "normal"},  {PlaylistItemPlaybackModeStop, "stop"},
    {PlaylistItemPlaybackModeHoldLastFrame, "holdLastFrame"}, {PlaylistItemPlaybackModeChain, "chain"},
    {PlaylistItemPlaybackModeLoop, "loop"},      {PlaylistItemPlaybackModeUndefined, "undefined"},
};
constexpr Name kStatusNames[] = {
    {ValidationStatusNotYetValidated, "notYetValidated"},
    {ValidationStatusInvalid, "invalid"},
    {ValidationStatusValid, "valid"},
    {ValidationStatusOffline, "offline"},
};
// The last is written but not read back.
constexpr Name kReasonNames[] = {
    {ValidationErrorReasonUnknown, "unknown"},
    {ValidationErrorReasonNone, "none"},
    {ValidationErrorReasonFileNotFound, "fileNotFound"},
    {ValidationErrorReasonNotAMovie, "notAMovie"},
    {ValidationErrorReasonVideoCodecNotSupported, "videoCodecNotSupported"},
    {ValidationErrorReasonNoVideoTrack, "noVideoTrack"},
    {ValidationErrorReasonFileFormatNotSupported, "fileFormatNotSupported"},
    {ValidationErrorReasonIncorrectFrameRate, "incorrectFrameRate"},
    {ValidationErrorReasonLiveInputNotPresent, "liveInputNotPresent"},
};
constexpr Name kResizeModeNames[] = {
    {ItemResizeModeFill, "fill"},
    {ItemResizeModeLetterbox, "letterbox"},
    {ItemResizeModePanAndScan, "panAndScan"},
    {ItemResizeModeNatural, "natural"},
};

// Gives the text of the first entry with this value. A value without an entry, such as reason 13,
// ends at `otherwise`.
template <std::size_t N>
const char* nameOf(const Name (&names)[N], int32_t value, const char* otherwise) {
  for (const Name& name : names)
    if (name.value == value) return name.text;
  return otherwise;
}

// The value of the name, among the first `count` names; `otherwise` for any other text.
template <std::size_t N>
int32_t valueOf(const Name (&names)[N], const char* text, int32_t otherwise, std::size_t count = N) {
  // The comparison is case-sensitive. Empty text matches no entry, so an absent element gives
  // `otherwise`.
  for (std::size_t i = 0; i < count; ++i)
    if (std::strcmp(names[i].text, text) == 0) return names[i].value;
  return otherwise;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

// Does no cleaning: for text made from numbers and dates, and for the media path, which has its
// own check.
QByteArray utf8(const QString& text) { return text.toUtf8(); }
// For free text, which may hold characters that XML does not allow.
QByteArray cleanUtf8(const QString& text) { return XMLValidation::validXMLString(text).toUtf8(); }

// An empty text gives an empty element.
void appendText(pugi::xml_node& parent, const char* name, const char* text) {
  pugi::xml_node child = parent.append_child(name);
  // Skipping the call for empty text avoids adding an empty text node. The test reads the first
  // character, so `text` must not be null.
  if (*text) child.text().set(text);
}

// Takes a node that exists already, so the caller can put attributes on it first.
void setText(pugi::xml_node& node, const QByteArray& text) {
  if (!text.isEmpty()) node.text().set(text.constData());
}

void appendFixed(pugi::xml_node& parent, const char* name, double value, int digits) {
  // The largest double has 309 digits before the point; with a sign, the point, six decimals and
  // the terminator that makes 318 bytes.
  char buffer[512];
  appendText(parent, name, Coding::fixedText(value, digits, buffer));
}

void setFixedAttribute(pugi::xml_node& node, const char* name, double value, int digits) {
  char buffer[512];
  node.append_attribute(name).set_value(Coding::fixedText(value, digits, buffer));
}

void appendStringList(pugi::xml_node& parent, const char* name, const char* entryName,
                      const std::optional<QStringList>& list) {
  // The element is written even without a list. No list and an empty list therefore look the same
  // in the file, and initWithXMLElement turns both into an empty list.
  pugi::xml_node element = parent.append_child(name);
  if (!list) return;
  for (const QString& entry : *list) appendText(element, entryName, cleanUtf8(entry).constData());
}

// The element's name records the type, and metadataFromElement picks its conversion by that name.
// Each call appends exactly one element, whatever the type, because the reader refuses metadata
// with an odd number of elements.
void appendMetadataValue(pugi::xml_node& metadata, const QVariant& value) {
  ApplicationDelegateProtocol& shell = ApplicationDelegateProtocol::applicationDelegate();
  switch (value.typeId()) {
    case QMetaType::QString:
      appendText(metadata, "string", cleanUtf8(value.toString()).constData());
      return;
    case QMetaType::Bool:
      appendText(metadata, "boolean", value.toBool() ? "1" : "0");
      return;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
      appendText(metadata, "integer", utf8(shell.stringFromIntegerNumber(value.toLongLong())).constData());
      return;
    // Unsigned numbers go their own way because values above 9223372036854775807 do not fit the
    // signed conversion. They share the name "integer", and the reader tells them apart by size.
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      appendText(metadata, "integer", utf8(shell.stringFromUnsignedIntegerNumber(value.toULongLong())).constData());
      return;
    case QMetaType::Float:
    case QMetaType::Double:
      appendText(metadata, "real", utf8(shell.stringFromRealNumber(value.toDouble())).constData());
      return;
    case QMetaType::QByteArray:
      appendText(metadata, "data", Base64::encode(value.toByteArray()).constData());
      return;
    default:
      // Other types are stored in their string form, which may be empty, and come back as strings.
      appendText(metadata, "value", cleanUtf8(value.toString()).constData());
  }
}

// Reads the metadata element by the file's format version; none when that version keeps none.
std::optional<QVariantMap> metadataFromElement(const pugi::xml_node& element, int32_t major, int32_t minor,
                                               bool* finite) {
  if (!element) return std::nullopt;
  std::size_t count = 0;
  // Comments and other nodes that are not elements are left out, so they do not upset the pairing
  // test below.
  for (const pugi::xml_node& child : element.children())
    if (child.type() == pugi::node_element) ++count;
  if (major >= 3 && minor >= 2) {
    // Keys and values alternate in this format. An odd count, such as two keys with one value,
    // drops the metadata as a whole; an element without entries also gives none.
    if (count == 0 || count % 2 != 0) return std::nullopt;
    QVariantMap metadata;
    // Holds the latest key even after its value has been read: a value before the first key is
    // dropped, and a second value after the same key replaces the first.
    std::optional<QString> key;
    for (const pugi::xml_node& child : element.children()) {
      if (child.type() != pugi::node_element) continue;
      const char* name = child.name();
      const char* text = child.text().get();
      if (std::strcmp(name, "key") == 0) {
        key = Coding::qstring(text);
        continue;
      }
      QVariant value;
      if (std::strcmp(name, "string") == 0) {
        value = Coding::qstring(text);
      } else if (std::strcmp(name, "boolean") == 0) {
        value = Coding::boolValue(text);
      } else if (std::strcmp(name, "integer") == 0) {
        // Beyond the signed range, an unsigned 64-bit number as the writer had it.
        const int64_t number = Coding::longLongValue(text);
        const quint64 unsignedNumber = QByteArray(text).trimmed().toULongLong();
        // The test relies on the signed conversion stopping at its maximum. 9223372036854775807
        // itself stays signed, because the unsigned number is then equal and not greater;
        // 9223372036854775808 becomes unsigned.
        if (number == std::numeric_limits<int64_t>::max() && unsignedNumber > quint64(number))
          value = unsignedNumber;
        else
          value = qlonglong(number);
      } else if (std::strcmp(name, "real") == 0) {
        bool ok = true;
        // Kept in single precision, so a double written by appendMetadataValue comes back as a
        // float.
        value = float(Coding::floatValue(text, &ok));
        // The flag is cleared here but never set, so an earlier failure is kept and
        // initWithXMLElement refuses the item.
        if (!ok) *finite = false;
      } else if (std::strcmp(name, "data") == 0) {
        const std::optional<QByteArray> bytes = Base64::decode(text, std::strlen(text));
        // Data that cannot be decoded loses this entry alone; the following pairs are still read.
        if (!bytes) continue;
        value = *bytes;
      } else {
        value = Coding::qstring(text);
      }
      if (key) metadata.insert(*key, value);
    }
    return metadata;
  }
  // In format 3.0 the element's name is the key and its text the value, so the values come back as
  // strings. A repeated name keeps the last text.
  if (major == 3 && minor == 0) {
    QVariantMap metadata;
    for (const pugi::xml_node& child : element.children())
      if (child.type() == pugi::node_element)
        metadata.insert(Coding::qstring(child.name()), Coding::qstring(child.text().get()));
    return metadata;
  }
  return std::nullopt;
}

std::optional<QStringList> listFromElement(const pugi::xml_node& element, const char* entryName) {
  // An element without children gives none, while one whose children have other names gives an
  // empty list.
  if (!element || !element.first_child()) return std::nullopt;
  QStringList list;
  for (const pugi::xml_node& child : element.children(entryName)) list.append(Coding::qstring(child.text().get()));
  return list;
}

// The first child element of each name, found in one pass over the children: an open-addressed
// table on the stack, or pugixml's own search for an element of many children.
class FirstChildren {
 public:
  // Fills the table in document order. At the 65th child element it gives up and clears useTable_,
  // so lookups go to pugixml and the partly filled table is not consulted.
  explicit FirstChildren(const pugi::xml_node& element) : element_(element) {
    std::size_t count = 0;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      if (++count > kMostChildren) {
        useTable_ = false;
        return;
      }
      const std::string_view name = child.name();
      Slot& slot = slots_[indexOf(name)];
      // A repeated name finds its slot taken, so the first element stays.
      if (!slot.node) slot = {name, child};
    }
  }
  // An absent name ends at an empty slot, whose null node is returned. pugixml answers a null
  // node's text and attributes with empty ones, so callers need no test.
  pugi::xml_node child(const char* name) const {
    if (!useTable_) return element_.child(name);
    return slots_[indexOf(std::string_view(name))].node;
  }
  // An absent element and an empty one both give "", not null; `found` tells them apart.
  const char* text(const char* name, bool* found = nullptr) const {
    const pugi::xml_node node = child(name);
    if (found) *found = static_cast<bool>(node);
    return node.text().get();
  }

 private:
  static constexpr std::size_t kSlots = 128;  // a power of two
  // With at most half the slots filled, indexOf meets an empty slot sooner or later and its loop
  // ends.
  static constexpr std::size_t kMostChildren = kSlots / 2;
  struct Slot {
    // Points into the document's own memory, so the document must stay loaded and its names
    // unchanged while this table is in use.
    std::string_view name;
    pugi::xml_node node;
  };
  // The slot holding `name`, or the empty slot where it would go.
  std::size_t indexOf(std::string_view name) const {
    // Starts from the length; overflow simply wraps. The name "x" gives 1 * 31 + 120 = 151, and
    // 151 & 127 starts the search at slot 23.
    std::size_t hash = name.size();
    for (const char c : name) hash = hash * 31 + static_cast<unsigned char>(c);
    for (std::size_t i = hash & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      // A slot taken by another name sends the search to the next one, from 127 back to 0. Entries
      // are not removed, so an empty slot proves that the name is not in the table.
      if (!slots_[i].node || slots_[i].name == name) return i;
    }
  }

  pugi::xml_node element_;
  bool useTable_ = true;
  std::array<Slot, kSlots> slots_{};
};

}  // namespace

// Writing.

pugi::xml_node PlaylistItem::XMLElement(pugi::xml_node& parent) const {
  // The names are bound by position and many share a type, so a different order in guardedValues
  // could compile and still swap texts. The plain numbers and flags come from their own accessors
  // further down.
  const auto [uniqueID, displayName, url, date, audioLanguages, captionTypes, subtitleLanguages, thumbnail,
               thumbnailText, metadata, actions, rect, size, videoCodec, audioCodec, logoFilename] =
      guardedValues(ThumbnailForm::Base64);
  ApplicationDelegateProtocol& shell = ApplicationDelegateProtocol::applicationDelegate();
  pugi::xml_node item = parent.append_child("playlistItem");
  appendText(item, "uniqueID", cleanUtf8(uniqueID).constData());

  // toLocalFile gives an empty text for a URL that is not a local file, so such an item is stored
  // without a path.
  QString path = url.isEmpty() ? QString("") : url.toLocalFile();
  if (!XMLValidation::isStorableMediaPath(path)) {
    // One such path would make the whole file unreadable; the item keeps it in memory.
    const PlaylistDocument* holder = document();
    VNKLogController::sharedLogController().logMessage(
        QStringLiteral("'%1' - The media path cannot be stored in a playlist file (not UTF-8, or characters XML "
                       "cannot carry); the item is saved without it")
            .arg(XMLValidation::validXMLString(displayName)),
        holder ? holder->displayName() : QString(""), VNKLogLevelWarning, false);
    path = QString("");
  }
  pugi::xml_node pathNode = item.append_child("mediaFilePath");
  // Tells XML software that blanks in the text count, since a file name may begin or end with a
  // space.
  pathNode.append_attribute("xml:space").set_value("preserve");
  // Not cleaned, because changing a character would make the path name another file.
  setText(pathNode, utf8(path));
  pugi::xml_node nameNode = item.append_child("displayName");
  nameNode.append_attribute("xml:space").set_value("preserve");
  setText(nameNode, cleanUtf8(displayName));
  pugi::xml_node logoNode = item.append_child("logoFilename");
  logoNode.append_attribute("xml:space").set_value("preserve");
  setText(logoNode, cleanUtf8(logoFilename));

  appendText(item, "logoIsEnabled", boolText(logoIsEnabled()));
  appendText(item, "isLiveClip", boolText(isLiveClip()));
  appendText(item, "reverseFieldOrder", boolText(reverseFieldOrder()));
  appendText(item, "videoCodecDescription", cleanUtf8(videoCodec).constData());
  appendText(item, "audioCodecDescription", cleanUtf8(audioCodec).constData());
  // A mode without an entry is written as "undefined" and so read back as -1.
  appendText(item, "playbackMode", nameOf(kPlaybackModeNames, playbackMode(), "undefined"));
  appendText(item, "finderLabelIndex", QByteArray::number(finderLabelIndex()).constData());

  pugi::xml_node actionsNode = item.append_child("actions");
  for (const QVariant& entry : actions) {
    const QVariantMap action = entry.toMap();
    const QString name = action.value(QStringLiteral("Action Name")).toString();
    // An entry that is not a map yields an empty map and thus an empty name, so it is left out
    // here too.
    if (name.isEmpty()) continue;
    pugi::xml_node actionNode = actionsNode.append_child("action");
    actionNode.append_attribute("name").set_value(cleanUtf8(name).constData());
    // The time is narrowed to single precision: 16777217 seconds go out as 16777216.
    const float time = action.value(QStringLiteral("Action Time")).toFloat();
    setFixedAttribute(actionNode, "time", double(time), 6);
    const QString parameter = action.value(QStringLiteral("Action Parameter")).toString();
    if (!parameter.isEmpty()) actionNode.append_attribute("parameter").set_value(cleanUtf8(parameter).constData());
  }

  appendText(item, "validationStatus", nameOf(kStatusNames, validationStatus(), "notYetValidated"));
  // Reasons 13 to 15 have no entry, so they are written as "unknown" and read back as -1.
  appendText(item, "validationErrorReason", nameOf(kReasonNames, validationErrorReason(), "unknown"));
  const int32_t resize = resizeMode();
  // A mode outside 0 to 3 writes no element, and one equal to the user default writes an empty
  // one; both take the default in force when the file is read. Letterbox saved under default 1 is
  // stored empty, and read under default 3 it becomes natural.
  if (resize >= 0 && resize <= 3) {
    const bool isDefault = resize == UserDefaults::standardUserDefaults().integerForKey(kDefaultResizeModeKey);
    appendText(item, "resizeMode", isDefault ? "" : nameOf(kResizeModeNames, resize, ""));
  }
  pugi::xml_node sizeNode = item.append_child("mediaFileDisplaySize");
  setFixedAttribute(sizeNode, "width", size.width(), 2);
  setFixedAttribute(sizeNode, "height", size.height(), 2);
  pugi::xml_node rectNode = item.append_child("displayRect");
  setFixedAttribute(rectNode, "x", rect.x(), 2);
  setFixedAttribute(rectNode, "y", rect.y(), 2);
  setFixedAttribute(rectNode, "width", rect.width(), 2);
  setFixedAttribute(rectNode, "height", rect.height(), 2);
  // The reader compares this text with one made by the same function from the file's date, so both
  // must keep the same format.
  appendText(item, "fileLastModificationDate", utf8(shell.XMLStringWithDate(date)).constData());
  appendFixed(item, "fileDurationInSeconds", mediaFileDurationInSeconds(), 6);
  appendFixed(item, "framesPerSecond", framesPerSecond(), 3);
  appendText(item, "dropFrame", boolText(dropFrame()));
  // No separate flag is stored: the element's presence means that the point is set, so an in point
  // at 0 is still written.
  if (hasInPoint()) appendFixed(item, "inPointInSeconds", inPointInSeconds(), 6);
  if (hasOutPoint()) appendFixed(item, "outPointInSeconds", outPointInSeconds(), 6);
  appendFixed(item, "durationInSeconds", durationInSeconds(), 6);
  const auto appendMIDI = [&item](const char* name, int32_t channel, int32_t note) {
    // Either number above 0 is enough, so channel 1 with note 0 is kept. When neither is, nothing
    // is written and both read back as 0.
    if (channel <= 0 && note <= 0) return;
    pugi::xml_node midi = item.append_child(name);
    midi.append_attribute("channel").set_value(QByteArray::number(channel).constData());
    midi.append_attribute("note").set_value(QByteArray::number(note).constData());
  };
  appendMIDI("inputMIDINote", inputMIDIChannel(), inputMIDINote());
  appendMIDI("outputMIDINote", outputMIDIChannel(), outputMIDINote());
  appendFixed(item, "audioVolume", audioVolume(), 6);
  appendStringList(item, "availableAudioLanguages", "language", audioLanguages);
  appendStringList(item, "availableClosedCaptionTypes", "type", captionTypes);
  appendStringList(item, "availableSubtitleLanguages", "language", subtitleLanguages);
  appendText(item, "isStillImage", boolText(isStillImage()));
  appendText(item, "isSoundFile", boolText(isSoundFile()));
  pugi::xml_node thumbnailNode = item.append_child("thumbnailData");
  // The text is already base64, the form asked of guardedValues above.
  if (!thumbnailText.isEmpty())
    thumbnailNode.text().set(thumbnailText.constData(), static_cast<std::size_t>(thumbnailText.size()));
  pugi::xml_node metadataNode = item.append_child("metadata");
  if (metadata) {
    // Each key must be followed directly by its value, as the reader pairs them by order alone.
    for (auto it = metadata->constBegin(); it != metadata->constEnd(); ++it) {
      appendText(metadataNode, "key", cleanUtf8(it.key()).constData());
      appendMetadataValue(metadataNode, it.value());
    }
  }
  return item;
}

// Reading.

PlaylistItem::Ptr PlaylistItem::itemWithXMLElement(const pugi::xml_node& element, int32_t majorVersion,
                                                   int32_t minorVersion, QString* error) {
  // The class has to be chosen before anything is read into the item, so isLiveClip is looked up
  // ahead of the rest. If reading fails, the part-filled item is dropped with its Ptr and null is
  // returned.
  Ptr item;
  if (Coding::boolValue(Coding::childText(element, "isLiveClip")))
    item.reset(new LivePlaylistItem(Blank{}));
  else
    item.reset(new PlaylistItem(Blank{}));
  if (!item->initWithXMLElement(element, majorVersion, minorVersion, error)) return nullptr;
  return item;
}

bool PlaylistItem::initWithXMLElement(const pugi::xml_node& element, int32_t majorVersion, int32_t minorVersion,
                                      QString* error) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  // Gathers failures from the reals read below, those in the metadata included, and is tested once
  // near the end. By then several fields have been stored, so after a false result the item is
  // half changed and must be discarded, as itemWithXMLElement does.
  bool finite = true;
  // A real that is not a finite single-precision value makes the element unreadable.
  const auto real = [&finite](const char* text) {
    bool ok = true;
    const double value = Coding::floatValue(text, &ok);
    if (!ok) finite = false;
    return ok ? value : 0.0;
  };
  const FirstChildren children(element);
  const auto text = [&children](const char* name, bool* found = nullptr) { return children.text(name, found); };
  bool found = false;

  // Defaults of a blank item read from a file.
  mediaFileDurationInSeconds_.store(0);
  // The start times are not part of the element, so they stay at 0 after reading.
  relativeStartTimeInSeconds_.store(0);
  absoluteStartTimeInSeconds_.store(0);
  hasAbsoluteStartTime_.store(false);
  // Remains 25 when the media file has changed, because the stored rate is then not read.
  framesPerSecond_.store(25.0);
  dropFrame_.store(false);
  finderLabelIndex_.store(0);
  hasInPoint_.store(false);
  hasOutPoint_.store(false);
  inPointInSeconds_.store(0);
  outPointInSeconds_.store(0);
  durationInSeconds_.store(0);
  // Neither this nor the played mark is in the element, so an item read from a file starts without
  // them.
  isLocked_.store(false);
  isAlreadyPlayed_.store(false);
  validationStatus_.store(0);
  validationErrorReason_.store(0);

  const QString uniqueID = Coding::qstring(text("uniqueID"));
  const QString displayName = Coding::qstring(text("displayName"));
  const QString logoFilename = Coding::qstring(text("logoFilename"));
  const char* pathText = text("mediaFilePath");
  const QString path = Coding::qstring(pathText);
  const QUrl url = path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
  logoIsEnabled_.store(Coding::readsAsTrue(text("logoIsEnabled")));
  reverseFieldOrder_.store(Coding::readsAsTrue(text("reverseFieldOrder")));

  const pugi::xml_node sizeNode = children.child("mediaFileDisplaySize");
  const QSizeF size(Coding::intValue(sizeNode.attribute("width").value()),
                    Coding::intValue(sizeNode.attribute("height").value()));
  // Empty text, which the writer uses for the default mode, matches no name and takes the present
  // default; absent and unknown texts do the same.
  resizeMode_.store(valueOf(kResizeModeNames, text("resizeMode"),
                            static_cast<int32_t>(defaults.integerForKey(kDefaultResizeModeKey))));
  const pugi::xml_node rectNode = children.child("displayRect");
  const QRectF rect(real(rectNode.attribute("x").value()), real(rectNode.attribute("y").value()),
                    real(rectNode.attribute("width").value()), real(rectNode.attribute("height").value()));
  // "undefined" is a known name and stays -1; absent or unknown text takes the user default.
  playbackMode_.store(valueOf(kPlaybackModeNames, text("playbackMode"),
                              static_cast<int32_t>(defaults.integerForKey(kPlaylistItemPlaybackModeKey))));
  const char* inPoint = text("inPointInSeconds", &found);
  // The next lookup given `found` overwrites it, so it has to be tested before then.
  if (found) {
    inPointInSeconds_.store(real(inPoint));
    hasInPoint_.store(true);
  }
  const char* outPoint = text("outPointInSeconds", &found);
  if (found) {
    outPointInSeconds_.store(real(outPoint));
    hasOutPoint_.store(true);
  }
  durationInSeconds_.store(real(text("durationInSeconds")));
  const char* volume = text("audioVolume", &found);
  // An item without the element gets 1.0, while a stored 0 stays 0.
  audioVolume_.store(found ? real(volume) : 1.0);
  isStillImage_.store(Coding::readsAsTrue(text("isStillImage")));
  isSoundFile_.store(Coding::readsAsTrue(text("isSoundFile")));

  inputMIDIChannel_.store(0);
  inputMIDINote_.store(0);
  outputMIDIChannel_.store(0);
  outputMIDINote_.store(0);
  const pugi::xml_node inputMIDI = children.child("inputMIDINote");
  // The note decides: an element with a channel alone leaves both numbers at 0.
  if (const pugi::xml_attribute note = inputMIDI.attribute("note")) {
    inputMIDINote_.store(Coding::intValue(note.value()));
    inputMIDIChannel_.store(Coding::intValue(inputMIDI.attribute("channel").value()));
  }
  const pugi::xml_node outputMIDI = children.child("outputMIDINote");
  if (const pugi::xml_attribute note = outputMIDI.attribute("note")) {
    outputMIDINote_.store(Coding::intValue(note.value()));
    outputMIDIChannel_.store(Coding::intValue(outputMIDI.attribute("channel").value()));
  }

  QVariantList actions;
  // Without an actions element the null node has no children, and the list stays empty.
  for (const pugi::xml_node& action : children.child("actions").children()) {
    if (action.type() != pugi::node_element) continue;
    QVariantMap entry;
    entry.insert(QStringLiteral("Action Name"), Coding::qstring(action.attribute("name").value()));
    entry.insert(QStringLiteral("Action Time"), real(action.attribute("time").value()));
    entry.insert(QStringLiteral("Action Parameter"), Coding::qstring(action.attribute("parameter").value()));
    actions.append(entry);
  }

  // What was learnt from the file holds only while the file is missing or unchanged.
  const std::optional<QDateTime> prefetched = FileDatePrefetch::lookUp(pathText);
  // A prefetched answer counts even when its date is invalid, so a file already found missing is
  // not looked up again.
  const QDateTime current = prefetched ? *prefetched : lastModificationDateOfFileAtURL(url);
  // The dates match at whole seconds when the stored text is the one the file's date is written as.
  bool hasDate = false;
  const char* dateText = text("fileLastModificationDate", &hasDate);
  const bool unchanged =
      hasDate && current.isValid() &&
      ApplicationDelegateProtocol::applicationDelegate().XMLStringWithDate(current) == QLatin1String(dateText);
  // Three cases follow. With no valid date the file is missing and does not count as changed; with
  // equal texts it is unchanged; a file that is there with another date, or with none stored, is
  // changed.
  const bool changed = current.isValid() && !unchanged;

  QString videoCodec, audioCodec;
  QByteArray thumbnailText;
  std::optional<QVariantMap> metadata;
  std::optional<QStringList> audioLanguages, captionTypes, subtitleLanguages;
  // A changed file has to be examined again, so its stored codecs, thumbnail, file duration, frame
  // rate, label, metadata and languages are passed over. The names, in and out points, actions and
  // volume read above are kept.
  if (changed) {
    validationStatus_.store(ValidationStatusNotYetValidated);
    validationErrorReason_.store(ValidationErrorReasonNone);
  } else {
    videoCodec = Coding::qstring(text("videoCodecDescription"));
    audioCodec = Coding::qstring(text("audioCodecDescription"));
    // For a missing file the stored details are still read, but the stored status and reason give
    // way to offline and file not found.
    if (!current.isValid()) {
      validationStatus_.store(ValidationStatusOffline);
      validationErrorReason_.store(ValidationErrorReasonFileNotFound);
    } else {
      validationStatus_.store(valueOf(kStatusNames, text("validationStatus"), 0));
      // "liveInputNotPresent" is written but not read back.
      validationErrorReason_.store(
          valueOf(kReasonNames, text("validationErrorReason"), 0, std::size(kReasonNames) - 1));
    }
    const char* thumbnailChars = text("thumbnailData");
    const std::size_t thumbnailSize = std::strlen(thumbnailChars);
    // Tested before the text is copied. A thumbnail over the limit refuses the whole item, not
    // just the picture.
    if (thumbnailSize > kMaximumXMLThumbnailTextSize) {
      if (error)
        *error = QStringLiteral("The thumbnail of item '%1' is larger than %2 bytes.")
                     .arg(XMLValidation::validXMLString(displayName))
                     .arg(kMaximumXMLThumbnailTextSize);
      return false;
    }
    // Checked while it is in the cache; a text that is not strict base64 leaves no thumbnail.
    if (Base64::isValid(thumbnailChars, thumbnailSize))
      thumbnailText = QByteArray(thumbnailChars, static_cast<qsizetype>(thumbnailSize));
    mediaFileDurationInSeconds_.store(real(text("fileDurationInSeconds")));
    framesPerSecond_.store(real(text("framesPerSecond")));
    dropFrame_.store(Coding::boolValue(text("dropFrame")));
    finderLabelIndex_.store(Coding::intValue(text("finderLabelIndex")));
    // Shares `finite`, so a bad real in the metadata fails the item too.
    metadata = metadataFromElement(children.child("metadata"), majorVersion, minorVersion, &finite);
    audioLanguages = listFromElement(children.child("availableAudioLanguages"), "language");
    captionTypes = listFromElement(children.child("availableClosedCaptionTypes"), "type");
    subtitleLanguages = listFromElement(children.child("availableSubtitleLanguages"), "language");
  }
  // Needs the final status and so comes after both branches: a stored 12.5 seconds with the status
  // "invalid" becomes 0.
  if (validationStatus_.load() == ValidationStatusInvalid) durationInSeconds_.store(0);
  if (!finite) {
    if (error)
      *error = QStringLiteral("Item '%1' holds a number that is not a finite single-precision value.")
                   .arg(XMLValidation::validXMLString(displayName));
    return false;
  }

  // Parsing into locals first keeps conversions and the file lookup outside the lock, and a failed
  // read leaves the fields below untouched.
  std::lock_guard lock(mutex_);
  uniqueID_ = uniqueID;
  displayName_ = displayName;
  logoFilename_ = logoFilename;
  mediaFileURL_ = url;
  // The file's present date, not the one from the playlist: the next save writes it, and an
  // unchanged file then matches.
  mediaFileLastModificationDate_ = current;
  mediaFileDisplaySize_ = size;
  displayRect_ = rect;
  actions_ = actions;
  videoCodecDescription_ = changed ? QString() : videoCodec;
  audioCodecDescription_ = changed ? QString() : audioCodec;
  // Runs with mutex_ held. The text is empty if the file has changed or the stored text was not
  // valid base64.
  setThumbnailTextLocked(thumbnailText);
  metadata_ = metadata;
  // An absent list becomes an empty one, whereas absent metadata stays without a value.
  availableAudioLanguages_ = audioLanguages ? audioLanguages : std::optional<QStringList>(QStringList());
  availableClosedCaptionTypes_ = captionTypes ? captionTypes : std::optional<QStringList>(QStringList());
  availableSubtitleLanguages_ = subtitleLanguages ? subtitleLanguages : std::optional<QStringList>(QStringList());
  return true;
}
