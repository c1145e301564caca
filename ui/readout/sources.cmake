# Sources of ui/readout, added to caldrane_ui: the time read-out window, its controller and widgets.
target_sources(caldrane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TimeInformationWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/TimeInformationWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/TimeInformationWindowController.cpp ${CMAKE_CURRENT_LIST_DIR}/TimeInformationWindowController.h
  ${CMAKE_CURRENT_LIST_DIR}/TimeInformationWindowView.h)
target_include_directories(caldrane_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
