# The message box, the progress bar and the animated picture, on real windows
# (a display is needed under Wine).
quorvan_add_test(ui_msgbox_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MyMessageBoxTest.cpp
  LIBS core)
quorvan_link_resources(ui_msgbox_tests)
