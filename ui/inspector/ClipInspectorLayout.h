#pragma once

#include <QSize>

// Sizes the inspector's controller and its widgets agree on.
inline constexpr int kClipWarningDescriptionViewHeight = 22;
inline constexpr QSize kTimelinePaneSize{376, 369};
inline constexpr QSize kInfoPaneSize{376, 256};
inline constexpr QSize kMetadataPaneSize{376, 250};
inline constexpr QSize kAttributesPaneSize{376, 205};
// The panel's height while the Attributes pane shows a selection.
inline constexpr int kAttributesPanelHeight = 309;
