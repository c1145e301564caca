# Sources of ui/window, added to caldrane_ui: the playlist window's controller, its collaborators
# and its widgets.
target_sources(caldrane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ClipInspectorFeed.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowController.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowController.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowCounters.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowCounters.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowFileAdder.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowFileAdder.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowPlaybackFeedback.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowPlaybackFeedback.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowProgress.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowProgress.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowScrolling.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowServices.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowServices.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowTableEditing.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowTableEditing.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowTransport.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowTransport.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowView.h
  # -- counters and progress --
  ${CMAKE_CURRENT_LIST_DIR}/PlaybackProgressDelegate.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaybackProgressModel.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaybackProgressModel.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaybackProgressView.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaybackProgressView.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowScrub.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowScrub.h

  # -- adding files --
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistOpenPanel.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistOpenPanel.h

  # -- editing commands --
  ${CMAKE_CURRENT_LIST_DIR}/EditingDialogs.cpp ${CMAKE_CURRENT_LIST_DIR}/EditingDialogs.h
  ${CMAKE_CURRENT_LIST_DIR}/FileManagerReveal.cpp ${CMAKE_CURRENT_LIST_DIR}/FileManagerReveal.h
  ${CMAKE_CURRENT_LIST_DIR}/LiveClipSheet.cpp ${CMAKE_CURRENT_LIST_DIR}/LiveClipSheet.h
  ${CMAKE_CURRENT_LIST_DIR}/MixedStateFields.cpp ${CMAKE_CURRENT_LIST_DIR}/MixedStateFields.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowEditing.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowEditing.h

  # -- search and scrolling --
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistSearch.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistSearch.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowScrolling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowSearch.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowSearch.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistSearchBar.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistSearchBar.h

  # -- MIDI assignment --
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowMIDI.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowMIDI.h
  ${CMAKE_CURRENT_LIST_DIR}/MIDIAssignableControls.cpp ${CMAKE_CURRENT_LIST_DIR}/MIDIAssignableControls.h
  ${CMAKE_CURRENT_LIST_DIR}/MIDISheets.cpp ${CMAKE_CURRENT_LIST_DIR}/MIDISheets.h
  # -- touch strip --
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistTouchStrip.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistTouchStrip.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistTouchStripItem.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistTouchStripItem.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistTouchStripItems.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistTouchStripItems.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowTouchBar.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowTouchBar.h
  ${CMAKE_CURRENT_LIST_DIR}/TouchStripMenus.cpp ${CMAKE_CURRENT_LIST_DIR}/TouchStripMenus.h
  ${CMAKE_CURRENT_LIST_DIR}/TrackingSliderCell_Controller.h
  ${CMAKE_CURRENT_LIST_DIR}/VNKCustomTouchSlider.cpp ${CMAKE_CURRENT_LIST_DIR}/VNKCustomTouchSlider.h
  ${CMAKE_CURRENT_LIST_DIR}/VNKCustomTouchSliderCell.cpp ${CMAKE_CURRENT_LIST_DIR}/VNKCustomTouchSliderCell.h
  ${CMAKE_CURRENT_LIST_DIR}/VNKViewAnimator.cpp ${CMAKE_CURRENT_LIST_DIR}/VNKViewAnimator.h
  ${CMAKE_CURRENT_LIST_DIR}/VNKViewAnimatorDataSource.h
  )
target_include_directories(caldrane_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# -- speed and jog/shuttle bar --
target_sources(caldrane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AnimatedSliderAppDelegate.cpp ${CMAKE_CURRENT_LIST_DIR}/AnimatedSliderAppDelegate.h
  ${CMAKE_CURRENT_LIST_DIR}/FloatValueSlider.cpp ${CMAKE_CURRENT_LIST_DIR}/FloatValueSlider.h
  ${CMAKE_CURRENT_LIST_DIR}/KeyboardAwareWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/KeyboardAwareWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaybackAccurateSliderCell.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaybackAccurateSliderCell.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistSpeedBar.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistSpeedBar.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowJogShuttle.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistWindowJogShuttle.h
  ${CMAKE_CURRENT_LIST_DIR}/RateCustomSliderCell.cpp ${CMAKE_CURRENT_LIST_DIR}/RateCustomSliderCell.h
  ${CMAKE_CURRENT_LIST_DIR}/RateSlider.cpp ${CMAKE_CURRENT_LIST_DIR}/RateSlider.h
)
