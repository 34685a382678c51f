# Owner-drawn menus (tracked for real, read back from the screen) and the
# combo family's editors, on the shared window-test support.
uitest_add(ui_menus_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MenuXPTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ComboFamilyTest.cpp)
