/*
 * Opens a file dialog without blocking and hands the chosen URLs to a completion when it finishes.
 * A proxy over the dialog's file model greys out what the filter refuses, and the same test is
 * applied again to the answer. When both files and folders may be chosen, the Open button is
 * rewired: its handler collects the selection into a shared value, which the finish handler
 * prefers to the dialog's own answer. The dialog owns the proxy and deletes itself on closing.
 */
#include "PlaylistOpenPanel.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHash>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>

#include <memory>
#include <optional>
#include <utility>

namespace {

// Greys out the files the filter does not enable; folders stay open to browsing.
class EnabledURLProxyModel : public QSortFilterProxyModel {
 public:
  EnabledURLProxyModel(std::function<bool(const QUrl&)> shouldEnableURL, bool canChooseDirectories,
                       QObject* parent)
      : QSortFilterProxyModel(parent),
        shouldEnableURL_(std::move(shouldEnableURL)),
        canChooseDirectories_(canChooseDirectories) {}

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    // Without a file system model underneath there is no path to test, so the base flags stand.
    if (!index.isValid() || !files) return flags;
    const QModelIndex source = mapToSource(index);
    const bool folder = files->isDir(source);
    // When folders cannot be chosen the filter is not asked about them, and they keep the flags
    // that let the user browse.
    if (folder && !canChooseDirectories_) return flags;
    if (enabled(files->filePath(source))) return flags;
    // A folder that cannot be chosen can still be entered.
    return folder ? flags & ~Qt::ItemIsSelectable : flags & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  }

  bool enabled(const QString& path) const {
    if (!shouldEnableURL_) return true;
    // Asked at every painting: each path is looked at once.
    auto found = answers_.constFind(path);
    // An answer is kept as long as the proxy lives, so a file that changes while the panel is open
    // keeps its first answer.
    if (found == answers_.constEnd()) found = answers_.insert(path, shouldEnableURL_(QUrl::fromLocalFile(path)));
    return *found;
  }

 private:
  std::function<bool(const QUrl&)> shouldEnableURL_;
  bool canChooseDirectories_;
  mutable QHash<QString, bool> answers_;
};

// The rows selected in the dialog's views, enabled ones only; else what the name field names.
QList<QUrl> selectionOf(QFileDialog* dialog, const EnabledURLProxyModel& proxy, bool multiple) {
  QList<QUrl> urls;
  // Looks up the dialog's inner list by its object name; if it is not found, the name field below
  // decides.
  if (const auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"))) {
    if (const QItemSelectionModel* selection = view->selectionModel()) {
      for (const QModelIndex& index : selection->selectedRows()) {
        // The path role passes through the proxy, so the index need not be mapped to the source
        // model.
        const QString path = index.data(QFileSystemModel::FilePathRole).toString();
        if (!path.isEmpty() && proxy.enabled(path)) urls << QUrl::fromLocalFile(path);
      }
    }
  }
  if (urls.isEmpty()) {
    for (const QString& path : dialog->selectedFiles()) {
      // A typed name may not exist or may be one the filter refuses; both are dropped.
      if (QFileInfo::exists(path) && proxy.enabled(path)) urls << QUrl::fromLocalFile(path);
    }
  }
  if (!multiple && urls.size() > 1) urls = urls.mid(0, 1);
  return urls;
}

}  // namespace

QFileDialog* openPlaylistOpenPanel(QWidget* parent, const PlaylistWindowView::OpenPanelOptions& options,
                                   std::function<void(const QList<QUrl>&)> completion) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QStringLiteral("openPanel"));
  // The proxy and the lookups of child widgets work only with Qt's own dialog, not with the
  // platform's.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  const bool folders = options.canChooseDirectories;
  // Options that allow neither kind count as files, so there is something to choose.
  const bool files = options.canChooseFiles || !folders;
  if (!files) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
  } else {
    dialog->setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (!options.directory.isEmpty()) dialog->setDirectory(options.directory);
  auto* proxy = new EnabledURLProxyModel(options.shouldEnableURL, folders, dialog);
  dialog->setProxyModel(proxy);

  // Shared by the two handlers below. While it holds no list, the Open handler has not answered
  // and the dialog's own selection is used.
  auto chosen = std::make_shared<std::optional<QList<QUrl>>>();
  if (files && folders) {
    // The dialog would enter a chosen folder rather than answer it: its Open button takes the
    // selection as it stands.
    if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
      // Must come before the connect: the new handler also has the dialog as its receiver and
      // would be removed along with the old one.
      QObject::disconnect(buttons, &QDialogButtonBox::accepted, dialog, nullptr);
      QObject::connect(buttons, &QDialogButtonBox::accepted, dialog,
                       [dialog, proxy, chosen, multiple = options.allowsMultipleSelection] {
                         QList<QUrl> urls = selectionOf(dialog, *proxy, multiple);
                         // With nothing usable selected the dialog stays open.
                         if (urls.isEmpty()) return;
                         *chosen = std::move(urls);
                         // QFileDialog makes done protected, so it is reached through QDialog,
                         // where it is public. The call is virtual and leads to `finished`.
                         static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
                       });
    }
  }
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [dialog, proxy, chosen, completion = std::move(completion)](int result) {
                     QList<QUrl> urls;
                     if (result == QDialog::Accepted) {
                       if (*chosen) {
                         urls = **chosen;
                       } else {
                         for (const QUrl& url : dialog->selectedUrls()) {
                           // A name typed by hand does not pass through the greyed list, so it is
                           // tested here.
                           if (proxy->enabled(url.toLocalFile())) urls << url;
                         }
                       }
                     }
                     // Runs after a cancel too, with an empty list, so the caller hears of either
                     // ending.
                     if (completion) completion(urls);
                   });
  // Returns at once, and the completion runs later. The returned pointer is good only until the
  // dialog closes and deletes itself.
  dialog->open();
  return dialog;
}
