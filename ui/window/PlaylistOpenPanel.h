#pragma once

#include "PlaylistWindowView.h"

#include <QList>
#include <QUrl>

#include <functional>

class QFileDialog;
class QWidget;

// The window's file panel: a window-modal file dialog of the toolkit's own (not the desktop's),
// opened without blocking. Files the options' filter does not enable are shown greyed out. With
// files and folders both choosable, the selection is taken as it is (a chosen folder is not
// entered). The completion gets the chosen URLs, none on Cancel.
QFileDialog* openPlaylistOpenPanel(QWidget* parent, const PlaylistWindowView::OpenPanelOptions& options,
                                   std::function<void(const QList<QUrl>&)> completion);
