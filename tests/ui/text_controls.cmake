# The coloured text, link and edit controls on real windows under Xvfb: pixels
# read back, real pointer motion (xdotool), links opened on the simulated machine.
quorvan_add_test(ui_text_controls_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ColorButtonTest.cpp
  LIBS core test_support)
