# Sources of ui/theme, added to caldrane_ui.
target_sources(caldrane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BasicBlackView.cpp ${CMAKE_CURRENT_LIST_DIR}/BasicBlackView.h
  ${CMAKE_CURRENT_LIST_DIR}/BlackGradient.cpp ${CMAKE_CURRENT_LIST_DIR}/BlackGradient.h
  ${CMAKE_CURRENT_LIST_DIR}/BlackPopUpButton.cpp ${CMAKE_CURRENT_LIST_DIR}/BlackPopUpButton.h
  ${CMAKE_CURRENT_LIST_DIR}/BlackPopUpButtonButtonCell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BlackPopUpButtonButtonCell.h
  ${CMAKE_CURRENT_LIST_DIR}/BlackView.cpp ${CMAKE_CURRENT_LIST_DIR}/BlackView.h
  ${CMAKE_CURRENT_LIST_DIR}/ClickableImageView.cpp ${CMAKE_CURRENT_LIST_DIR}/ClickableImageView.h
  ${CMAKE_CURRENT_LIST_DIR}/CountersBackgroundView.cpp ${CMAKE_CURRENT_LIST_DIR}/CountersBackgroundView.h
  ${CMAKE_CURRENT_LIST_DIR}/GrayGradientView.cpp ${CMAKE_CURRENT_LIST_DIR}/GrayGradientView.h
  ${CMAKE_CURRENT_LIST_DIR}/NamedColors.h
  ${CMAKE_CURRENT_LIST_DIR}/NavigationContentView.cpp ${CMAKE_CURRENT_LIST_DIR}/NavigationContentView.h
  ${CMAKE_CURRENT_LIST_DIR}/NSKeyView.h
  ${CMAKE_CURRENT_LIST_DIR}/PerformanceIndicatorDrawing.cpp ${CMAKE_CURRENT_LIST_DIR}/PerformanceIndicatorDrawing.h
  ${CMAKE_CURRENT_LIST_DIR}/PerformanceIndicatorView.cpp ${CMAKE_CURRENT_LIST_DIR}/PerformanceIndicatorView.h
  ${CMAKE_CURRENT_LIST_DIR}/PatternView.cpp ${CMAKE_CURRENT_LIST_DIR}/PatternView.h
  ${CMAKE_CURRENT_LIST_DIR}/VNKBlackColors.cpp ${CMAKE_CURRENT_LIST_DIR}/VNKBlackColors.h
  ${CMAKE_CURRENT_LIST_DIR}/VNKColorAdditions.cpp ${CMAKE_CURRENT_LIST_DIR}/VNKColorAdditions.h
  ${CMAKE_CURRENT_LIST_DIR}/VNKColorView.cpp ${CMAKE_CURRENT_LIST_DIR}/VNKColorView.h
  ${CMAKE_CURRENT_LIST_DIR}/VNKGradient.cpp ${CMAKE_CURRENT_LIST_DIR}/VNKGradient.h
  ${CMAKE_CURRENT_LIST_DIR}/VNKVerticallyCenteredTextFieldCell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VNKVerticallyCenteredTextFieldCell.h)
