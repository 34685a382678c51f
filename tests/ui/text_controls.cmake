# The coloured text, link and edit controls on real windows under Xvfb: pixels
# read back and real pointer motion (xdotool), on the shared window-test support.
uitest_add(ui_text_controls_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ColorButtonTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FakeComboTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/HyperLinkTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StaticTextTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/EditRadioTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FontSettersTest.cpp
  LIBS test_support)
target_compile_definitions(ui_text_controls_tests PRIVATE QUORVAN_SIMCTL_PATH="")

# Links opened on the simulated machine, which records the launches. The
# browser fallback reads the .htm class that these tests (and the shell
# helper tests) set in the prefix's registry.
quorvan_add_test(ui_link_open_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HyperLinkOpenTest.cpp
  LIBS core test_support
  PROPERTIES RESOURCE_LOCK classes_root_htm)
target_compile_definitions(ui_link_open_tests PRIVATE QUORVAN_SIMCTL_PATH="")
