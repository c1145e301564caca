# Sources of ui/inspector, added to caldrane_ui: the clip inspector's controller, its panes and
# their widgets.
target_sources(caldrane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ClipInspectorServices.h
  ${CMAKE_CURRENT_LIST_DIR}/ClipInspectorViewController.h
  # -- window and panes --
  ${CMAKE_CURRENT_LIST_DIR}/ClipInspectorWindowController.h
  # -- timeline --
  ${CMAKE_CURRENT_LIST_DIR}/TimelineClipInspectorViewController.cpp ${CMAKE_CURRENT_LIST_DIR}/TimelineClipInspectorViewController.h
  # -- preview widget --
  ${CMAKE_CURRENT_LIST_DIR}/AssetPlayerLayerView.cpp ${CMAKE_CURRENT_LIST_DIR}/AssetPlayerLayerView.h
)
target_include_directories(caldrane_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
