/*
 * Turns a list of URLs into playlist items and inserts them in order. The list is filtered for
 * overlapping paths, then each remaining entry is resolved and becomes a folder walk, the items of
 * a playlist file or a single item. A folder walk calls `addFilesAndDirectoriesToPlaylist` again
 * with its contents, and `depth_` tells the outermost call from the nested ones. `addedIndex_`
 * carries the insertion row through all levels, so it must move on with each insertion. The
 * outermost call resets the shared state, holds the undo group open and shows one alert for the
 * playlists that failed.
 */
#include "PlaylistWindowFileAdder.h"

#include "DropPlanner.h"
#include "FileLinks.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"
#include "PropertyList.h"
#include "UndoManager.h"
#include "UserDefaults.h"
#include "VNKEngineBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Items = std::vector<PlaylistItem::Ptr>;

// The items a playlist file holds, with their IDs; none, with the reason, when it cannot be read.
std::optional<Items> itemsOfPlaylistFile(PlaylistDocument& document, const QString& path, int32_t format,
                                         QString* reason) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *reason = QStringLiteral("it cannot be opened (%1)").arg(file.errorString());
    return std::nullopt;
  }
  const QByteArray data = file.readAll();
  if (format == PlaylistDocumentFormatXML) {
    // A null document gives the null node, which the next test refuses just like a wrong root
    // name. The node is a handle into `xml`, so the document has to live until the items have been
    // read.
    const std::unique_ptr<pugi::xml_document> xml = PlaylistDocument::tidyXMLDocumentWithData(data, nullptr);
    const pugi::xml_node root = xml ? xml->document_element() : pugi::xml_node();
    if (!root || std::strcmp(root.name(), "playlistDocument") != 0) {
      *reason = QStringLiteral("it is not a playlist");
      return std::nullopt;
    }
    // "4.1" splits into two parts and the first, 4, is compared with the supported major version;
    // a newer minor number alone does not refuse the file. A missing attribute reads as empty text
    // in pugixml, gives one part and passes, as does a number without a dot.
    const QStringList version = QString::fromUtf8(root.attribute("version").value()).split(u'.');
    if (version.size() >= 2 && version[0].toInt() > PlaylistDocument::documentFormatMajorVersion()) {
      *reason = QStringLiteral("it was written in the newer format %1, which this version cannot read")
                    .arg(version.join(u'.'));
      return std::nullopt;
    }
    // An item that cannot be read is left out; the others come in.
    return document.itemsFromKLDV3RootElement(root);
  }
  // Every format but the XML one is read as a property list, whose root must be a map. No version
  // is tested on this path.
  QVariant parsed;
  if (!PropertyList::propertyListWithData(data, &parsed, nullptr) || parsed.typeId() != QMetaType::QVariantMap) {
    *reason = QStringLiteral("it is not a property list");
    return std::nullopt;
  }
  return PlaylistDocument::itemsFromPropertyList(parsed.toMap());
}

// Folded for a comparison that ignores case and diacritics.
QString folded(const QString& text) {
  // Decomposing splits "É" into "E" and a combining accent; the accent is dropped and case folding
  // leaves "e". Composed and decomposed spellings of one file name therefore compare equal.
  const QString decomposed = text.normalized(QString::NormalizationForm_D);
  QString out;
  out.reserve(decomposed.size());
  for (const QChar c : decomposed) {
    if (c.category() != QChar::Mark_NonSpacing) out += c;
  }
  return out.toCaseFolded();
}

// Whether `inner` is `outer` or lies inside it, by whole path components.
bool isSameOrInside(const QString& inner, const QString& outer) {
  // The prefix alone is not enough: "/a/bc" starts with "/a/b", but the character after the prefix
  // is "c", not a slash, so it is not inside. The `endsWith` test covers the root "/", whose slash
  // is already part of the prefix.
  if (!inner.startsWith(outer)) return false;
  return inner.size() == outer.size() || outer.endsWith(u'/') || inner.at(outer.size()) == u'/';
}

// Links are not followed here, so two names for one folder count as different paths;
// `enteredFolders_`, which holds resolved paths, catches that case during the walk.
QString cleanedPath(const QUrl& url) { return QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath()); }

// Every entry of a folder, hidden ones and dangling links included, in the listing's order.
constexpr QDir::Filters kAllEntries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

}  // namespace

QString PlaylistWindowFileAdder::skipReasonText(SkipReason reason) {
  switch (reason) {
    case SkipReason::Hidden: return QStringLiteral("hidden");
    case SkipReason::Logo: return QStringLiteral("logo");
    case SkipReason::NotEnabledInThePanel: return QStringLiteral("not enabled in the panel");
    case SkipReason::Unreadable: return QStringLiteral("unreadable");
    case SkipReason::Loop: return QStringLiteral("loop");
    case SkipReason::InsideAnotherPath: return QStringLiteral("inside another path of the same add");
  }
  return QString();
}

bool PlaylistWindowFileAdder::isAcceptableDroppedFile(const QString& path) {
  return VNKEngineBase::canPlayItemWithURL(QUrl::fromLocalFile(path)) ||
         PlaylistDocument::playlistDocumentFormatAtPath(path) != PlaylistDocumentFormatUnknown;
}

bool PlaylistWindowFileAdder::panelShouldEnableURL(const QUrl& url) {
  if (!url.isLocalFile()) return false;
  // No packages here: every folder can be chosen.
  if (QFileInfo(url.toLocalFile()).isDir()) return true;
  return VNKEngineBase::canPlayItemWithURL(url);
}

void PlaylistWindowFileAdder::addClips() {
  if (!window_.shouldAllowPlaylistEditing()) return;
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  PlaylistWindowView::OpenPanelOptions options;
  options.canChooseFiles = true;
  options.canChooseDirectories = true;
  options.allowsMultipleSelection = true;
  options.shouldEnableURL = &PlaylistWindowFileAdder::panelShouldEnableURL;
  view->runOpenPanel(options, [this](const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    // The row is worked out when the panel ends, not when it opens, because the view, its
    // selection and the item count may have changed meanwhile. Without a selection (-1) the row is
    // the item count, which means the end.
    PlaylistWindowView* current = window_.view();
    const int64_t selected = current ? current->selectedRowMostRecentlyAdded() : -1;
    const int64_t row = selected >= 0 ? selected : int64_t(window_.document().playlistItemsCount());
    addChosenURLs(urls, row);
  });
}

bool PlaylistWindowFileAdder::addChosenURLs(const QList<QUrl>& urls, int64_t row) {
  QList<QUrl> enabled;
  for (const QUrl& url : urls) {
    if (panelShouldEnableURL(url)) {
      enabled << url;
    } else {
      skip(url.isLocalFile() ? url.toLocalFile() : url.toString(), SkipReason::NotEnabledInThePanel);
    }
  }
  // An empty `enabled` list still goes through the add and gives true, since no playlist failed.
  return addFilesAndDirectoriesToPlaylist(enabled, row);
}

bool PlaylistWindowFileAdder::addFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int64_t row) {
  // A nested call, made from `addFolder`, must not reset the state or open a second undo group:
  // the folders entered and the failures are collected over the whole add.
  const bool outermost = depth_ == 0;
  UndoManager* undo = window_.document().undoManager();
  if (outermost) {
    enteredFolders_.clear();
    unreadablePlaylists_.clear();
    inserted_ = 0;
    // Every insertion of the add, at every level, is one step.
    undo->beginUndoGrouping();
  }
  ++depth_;
  // The overlap list belongs to one list of URLs, so each level starts it afresh. A nested call
  // may clear it because the level above has finished filtering before it walks its first entry.
  recursivelyAddedDirectories_.clear();
  recursiveAddFilesAndDirectoriesToPlaylist(urls, row);
  --depth_;
  if (!outermost) return true;
  // The name is set while the group is still open, and an add that inserted nothing sets none.
  if (inserted_ > 0) undo->setActionName(QStringLiteral("Add"));
  undo->endUndoGrouping();
  if (!unreadablePlaylists_.isEmpty()) {
    window_.showAlert(unreadablePlaylists_.size() == 1 ? QStringLiteral("The playlist could not be read.")
                                                       : QStringLiteral("Some playlists could not be read."),
                      unreadablePlaylists_.join(u'\n'));
  }
  // An add that brought nothing because its playlists could not be read is refused.
  return inserted_ > 0 || unreadablePlaylists_.isEmpty();
}

bool PlaylistWindowFileAdder::recursiveAddFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int64_t row) {
  PlaylistDocument& document = window_.document();
  const int64_t count = int64_t(document.playlistItemsCount());
  // Valid rows run from 0 to the item count. With 5 items, -1 and 9 both become 5, the place after
  // the last item.
  addedIndex_ = row < 0 || row > count ? count : row;
  const QList<QUrl> kept = filteredDirectoryURLs(urls);
  // Each entry goes in where the one before it, nested folders included, left `addedIndex_`; this
  // keeps the order of the list.
  for (const QUrl& url : kept) addEntry(url);
  window_.reloadClipTableView();
  document.updatePlaylistItemsRelativeStartTimes();
  window_.updateClipCountTextField();
  return true;
}

QList<QUrl> PlaylistWindowFileAdder::filteredDirectoryURLs(const QList<QUrl>& urls) {
  QList<QUrl> kept;
  for (const QUrl& url : urls) {
    // The first of two overlapping paths wins: with "/a/b" ahead of "/a" in the list, "/a" is
    // refused as a whole.
    if (!validateDirectoryURL(url)) {
      skip(url.isLocalFile() ? url.toLocalFile() : url.toString(), SkipReason::InsideAnotherPath);
      continue;
    }
    kept << url;
    recursivelyAddedDirectories_ << url;
  }
  return kept;
}

bool PlaylistWindowFileAdder::validateDirectoryURL(const QUrl& url) {
  const QString path = cleanedPath(url);
  for (const QUrl& added : recursivelyAddedDirectories_) {
    const QString other = cleanedPath(added);
    if (isSameOrInside(path, other) || isSameOrInside(other, path)) return false;
  }
  return true;
}

bool PlaylistWindowFileAdder::isImageFileUsedAsLogoAtPath(const QString& path) const {
  const UserDefaults* defaults = window_.services().defaults;
  if (!defaults || !defaults->boolForKey(QStringLiteral("useImagesAsLogos"))) return false;
  bool isImage = false;
  if (!VNKEngineBase::canPlayItemWithURL(QUrl::fromLocalFile(path), &isImage, nullptr) || !isImage) return false;
  const QFileInfo info(path);
  // The dot ends the base name, so "clip.png" looks for names starting with "clip.": "clip.mov"
  // counts, "clip2.mov" does not. "clip.old.mov" counts too, because just the start is compared.
  const QString prefix = folded(info.completeBaseName() + QLatin1Char('.'));
  int matches = 0;
  for (const QString& name : QDir(info.absolutePath()).entryList(kAllEntries, QDir::Unsorted)) {
    if (folded(name).startsWith(prefix)) ++matches;
  }
  // The image itself is one of them.
  return matches > 1;
}

void PlaylistWindowFileAdder::skip(const QString& path, SkipReason reason) const {
  if (skipObserver_) skipObserver_(path, reason);
}

void PlaylistWindowFileAdder::addEntry(const QUrl& url) {
  if (!url.isLocalFile()) {
    skip(url.toString(), SkipReason::Unreadable);
    return;
  }
  // `shown` keeps the path as it was given, for the skip reports, while the rest works on the
  // resolved target.
  const QString shown = url.toLocalFile();
  // A dangling link, or one that loops, leads nowhere; what vanished is not there: both are
  // left out and the walk goes on.
  const QUrl resolved = urlByResolvingSymlinksAndAliasesInPath(url);
  const QFileInfo info(resolved.toLocalFile());
  if (resolved.isEmpty() || !info.exists()) {
    skip(shown, SkipReason::Unreadable);
    return;
  }
  const QString path = info.absoluteFilePath();
  if (info.isDir()) {
    addFolder(path, shown);
    return;
  }
  PlaylistDocument& document = window_.document();
  const int32_t format = PlaylistDocument::playlistDocumentFormatAtPath(path);
  // The range test relies on the playlist formats having values between these two constants. A
  // format outside them goes on as a media file.
  if (format >= PlaylistDocumentFormatKLDV2 && format <= PlaylistDocumentFormatKLDVT1) {
    QString reason;
    const std::optional<Items> read = itemsOfPlaylistFile(document, path, format, &reason);
    if (!read) {
      // A failed playlist is noted and the walk goes on; the outermost call joins the notes into
      // its alert.
      unreadablePlaylists_ << QStringLiteral("Nothing was added from \"%1\": %2.").arg(info.fileName(), reason);
      return;
    }
    insertItems(*read);
    return;
  }
  if (isImageFileUsedAsLogoAtPath(path)) {
    skip(shown, SkipReason::Logo);
    return;
  }
  // No test here: what is not media is marked invalid by the validation.
  if (PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(path)) insertItems({item});
}

void PlaylistWindowFileAdder::addFolder(const QString& path, const QString& shown) {
  // A link back to a folder of this add would be walked for ever.
  if (enteredFolders_.contains(path)) {
    skip(shown, SkipReason::Loop);
    return;
  }
  const QDir folder(path);
  if (!folder.isReadable()) {
    skip(shown, SkipReason::Unreadable);
    return;
  }
  // Recorded before the contents are walked, so a link inside the folder is caught: "/a/link"
  // pointing to "/a" resolves to "/a" again and is skipped. The set lasts for the whole add, so a
  // folder reached by two ways comes in once.
  enteredFolders_.insert(path);
  QList<QUrl> contents;
  for (const QString& name : folder.entryList(kAllEntries, QDir::Unsorted)) {
    const QString entry = folder.filePath(name);
    // The listing includes hidden entries on purpose, so that they can be reported as skipped and
    // not just be absent.
    if (name.startsWith(u'.')) {
      skip(entry, SkipReason::Hidden);
      continue;
    }
    contents << QUrl::fromLocalFile(entry);
  }
  if (!contents.isEmpty()) addFilesAndDirectoriesToPlaylist(contents, addedIndex_);
}

void PlaylistWindowFileAdder::insertItems(const Items& items) {
  if (items.empty()) return;
  PlaylistDocument& document = window_.document();
  PlaylistWindowView* view = window_.view();
  const int64_t count = int64_t(document.playlistItemsCount());
  const std::size_t target = std::size_t(addedIndex_ < 0 || addedIndex_ > count ? count : addedIndex_);
  // Taken before the insertion shifts the rows. Without a view there is no selection to pass,
  // which differs from an empty one.
  const std::optional<IndexSet> selection = view ? std::optional<IndexSet>(view->selectedRows()) : std::nullopt;
  for (const PlaylistItem::Ptr& item : items) item->setDocument(&document);
  // The document validates the items it takes.
  document.setCurrentOperationName(QStringLiteral("Add"));
  document.insertClips(items, DropPlanner::consecutiveRows(target, items.size()), selection, false);
  // Inserting 2 items at row 3 leaves 5, the row for the next entry.
  addedIndex_ = int64_t(target + items.size());
  inserted_ += items.size();
}
