# Sources of ui/rows, added to caldrane_ui.
target_sources(caldrane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FinderLabelUtilities.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FinderLabelUtilities.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistItemRoles.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistRowDelegate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistRowDelegate.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistRowImages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistRowImages.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistTableCellView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistTableCellView.h)
target_include_directories(caldrane_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
