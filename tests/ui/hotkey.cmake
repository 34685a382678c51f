# The USB page's help on boot-menu keys, with its template from the program's
# resources and the program's own pictures.
uitest_add(ui_hotkey_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HotkeyDlgTest.cpp ${CMAKE_SOURCE_DIR}/res/Quorvan.rc)
quorvan_link_resources(ui_hotkey_tests)
