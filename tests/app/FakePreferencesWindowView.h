/*
 * Stores whatever the preferences window controller sets in public fields and hands the same
 * fields back through the getters, so a test can choose sizes beforehand and read the outcome
 * afterwards. Showing and closing just flip a flag, with a count of the closes. The one computed
 * reaction is to placing a player configuration view, which resizes pane 0 along with the
 * container.
 */
#pragma once

#include "PreferencesWindowView.h"

#include <QMap>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// A window that keeps the frames, sizes and panes the controller gives it, with pane sizes the
// test chooses. The Output pane grows with its settings view container, as the real one does.
class FakePreferencesWindowView : public PreferencesWindowView {
 public:
  QRect frame{100, 200, 500, 316};
  QSize minimum;
  QMap<int, QSize> paneSizes{{0, {500, 300}}, {1, {500, 300}}, {3, {500, 300}}, {4, {500, 300}},
                             {6, {500, 300}}, {7, {500, 300}}, {8, {500, 300}}, {9, {500, 300}}, {10, {500, 300}}};
  QSize emptyPanel{500, 300};
  int shownPane = -1;
  int showPaneCalls = 0;
  int atemPanesMade = 0;
  QString toolbarSelection;
  QSize container{480, 100};
  QMap<const QObject*, QSize> settingsViewSizes;
  QObject* placed = nullptr;
  bool visible = false;
  int closes = 0;

  QRect windowFrame() const override { return frame; }
  void setWindowFrame(const QRect& newFrame, bool) override { frame = newFrame; }
  QSize minimumSize() const override { return minimum; }
  void setMinimumSize(const QSize& size) override { minimum = size; }
  // A tag without an entry, such as 2 or 5, gives a default QSize, which is invalid (-1 by -1)
  // rather than zero.
  QSize paneSize(int tag) const override { return paneSizes.value(tag); }
  QSize emptyPanelViewSize() const override { return emptyPanel; }
  void showPane(int tag) override {
    shownPane = tag;
    ++showPaneCalls;
  }
  void makeATEMPane() override { ++atemPanesMade; }
  void setSelectedToolbarItemIdentifier(const QString& identifier) override { toolbarSelection = identifier; }
  QSize playerConfigurationContainerSize() const override { return container; }
  QSize sizeOfSettingsView(QObject* view) const override { return settingsViewSizes.value(view, QSize(0, 0)); }
  // The container keeps its last size, so the next placement measures its growth from there.
  void removePlayerConfigurationViews() override { placed = nullptr; }
  void placePlayerConfigurationView(QObject* view, const QSize& containerSize) override {
    // Must run before container is overwritten, since the growth is new height minus old. With the
    // starting values, a container 150 high makes pane 0 grow from 300 to 350; a lower one shrinks
    // it.
    paneSizes[0].rheight() += containerSize.height() - container.height();
    container = containerSize;
    placed = view;
  }
  bool isVisible() const override { return visible; }
  void showWindow() override { visible = true; }
  void closeWindow() override {
    visible = false;
    ++closes;
  }
};
