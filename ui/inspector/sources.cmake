# Sources of ui/inspector, added to caldrane_ui: the clip inspector's controller, its panes and
# their widgets.
target_sources(caldrane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ClipInspectorServices.h
  ${CMAKE_CURRENT_LIST_DIR}/ClipInspectorViewController.h
  # -- window and panes --
  ${CMAKE_CURRENT_LIST_DIR}/ClipInspectorWindowController.h
  ${CMAKE_CURRENT_LIST_DIR}/ClipInspectorLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/ClipInspectorWindowController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InfoClipInspectorViewController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InfoClipInspectorViewController.h
  ${CMAKE_CURRENT_LIST_DIR}/MetadataObject.h
  ${CMAKE_CURRENT_LIST_DIR}/MetadataClipInspectorViewController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MetadataClipInspectorViewController.h
  ${CMAKE_CURRENT_LIST_DIR}/AttributesClipInspectorViewController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AttributesClipInspectorViewController.h
  ${CMAKE_CURRENT_LIST_DIR}/VNKVolumeSlider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VNKVolumeSlider.h
  ${CMAKE_CURRENT_LIST_DIR}/ClipInspectorContentView.h
  ${CMAKE_CURRENT_LIST_DIR}/KeyboardAwarePanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyboardAwarePanel.h
  ${CMAKE_CURRENT_LIST_DIR}/InfoClipInspectorView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InfoClipInspectorView.h
  ${CMAKE_CURRENT_LIST_DIR}/MetadataClipInspectorView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MetadataClipInspectorView.h
  ${CMAKE_CURRENT_LIST_DIR}/AttributesClipInspectorView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AttributesClipInspectorView.h
  # -- timeline --
  ${CMAKE_CURRENT_LIST_DIR}/TimelineClipInspectorViewController.cpp ${CMAKE_CURRENT_LIST_DIR}/TimelineClipInspectorViewController.h
  ${CMAKE_CURRENT_LIST_DIR}/TimelinePaneInspector.h
  ${CMAKE_CURRENT_LIST_DIR}/ClipInspectorWindowPaneInspector.cpp ${CMAKE_CURRENT_LIST_DIR}/ClipInspectorWindowPaneInspector.h
  ${CMAKE_CURRENT_LIST_DIR}/TimelineTouchStripItems.cpp ${CMAKE_CURRENT_LIST_DIR}/TimelineTouchStripItems.h
  ${CMAKE_CURRENT_LIST_DIR}/InOutPointViewerGeometry.cpp ${CMAKE_CURRENT_LIST_DIR}/InOutPointViewerGeometry.h
  ${CMAKE_CURRENT_LIST_DIR}/InOutPointViewer.cpp ${CMAKE_CURRENT_LIST_DIR}/InOutPointViewer.h
  ${CMAKE_CURRENT_LIST_DIR}/InOutCustomSlider.cpp ${CMAKE_CURRENT_LIST_DIR}/InOutCustomSlider.h
  ${CMAKE_CURRENT_LIST_DIR}/TimelineTouchStrip.cpp ${CMAKE_CURRENT_LIST_DIR}/TimelineTouchStrip.h
  ${CMAKE_CURRENT_LIST_DIR}/TimelineClipInspectorView.cpp ${CMAKE_CURRENT_LIST_DIR}/TimelineClipInspectorView.h
  # -- preview widget --
  ${CMAKE_CURRENT_LIST_DIR}/AssetPlayerLayerView.cpp ${CMAKE_CURRENT_LIST_DIR}/AssetPlayerLayerView.h
)
target_include_directories(caldrane_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
