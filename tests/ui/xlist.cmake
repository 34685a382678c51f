# The list control with check boxes and progress cells, on real windows under
# Xvfb: real clicks and keys (xdotool), pixels read back from the screen.
uitest_add(ui_xlist_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/XListCtrlTest.cpp)
