#pragma once

#include "VNKAssetPlayerLayerProtocol.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
class ClipInspectorWindowController;
class ClipInspectorWindowView;
class NotificationCenter;
class UserDefaults;

// The rate of the current player's output display mode: its time scale and frame duration.
struct ClipInspectorDisplayModeRate {
  int64_t timeScale = 0;
  int64_t frameDuration = 0;
};

// What the clip inspector uses of the application around it, given when it is made. Every member
// may be left empty: the inspector then does without (no alert, no preview, no logo, no script).
struct ClipInspectorServices {
  UserDefaults* defaults = nullptr;         // "ShowInspector"; the standard defaults when null
  NotificationCenter* center = nullptr;     // "LogoFilenamesDidChange"; the default centre when null
  std::function<AlertPresenter*()> alertPresenter;
  QString applicationName;                  // the alerts' title
  // The current player's display mode, none when it has none.
  std::function<std::optional<ClipInspectorDisplayModeRate>()> playerDisplayMode;
  // The Timeline pane's preview of a media file.
  VNKAssetPlayerLayerFactory makePreview;
  // The overlay logos' file names, in their order (none until the watched folders exist).
  std::function<QStringList()> logoFilenames;
  // Reloads the action scripts and answers their names in their order (none until the timed
  // actions exist).
  std::function<QStringList()> loadActionNames;
  // The panel's widgets; without it the inspector runs headless (tests, the probe).
  std::function<std::unique_ptr<ClipInspectorWindowView>(ClipInspectorWindowController&)> makeView;
};
