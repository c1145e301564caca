# Sources of ui/theme, added to caldrane_ui.
target_sources(caldrane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/VNKGradient.h)
