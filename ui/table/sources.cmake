# Sources of ui/table, added to caldrane_ui.
target_sources(caldrane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ContextMenuDelegate.h
  ${CMAKE_CURRENT_LIST_DIR}/DraggableTableView.cpp ${CMAKE_CURRENT_LIST_DIR}/DraggableTableView.h
  ${CMAKE_CURRENT_LIST_DIR}/DropPlanner.cpp ${CMAKE_CURRENT_LIST_DIR}/DropPlanner.h
  ${CMAKE_CURRENT_LIST_DIR}/FileLinks.cpp ${CMAKE_CURRENT_LIST_DIR}/FileLinks.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistItemListModel.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistItemListModel.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistItemPasteboard.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistItemPasteboard.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistPasteboardWatch.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistPasteboardWatch.h
  ${CMAKE_CURRENT_LIST_DIR}/PlaylistTableDragDelegate.h
  ${CMAKE_CURRENT_LIST_DIR}/VNKTableViewWithMenu.cpp ${CMAKE_CURRENT_LIST_DIR}/VNKTableViewWithMenu.h)
target_include_directories(caldrane_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
