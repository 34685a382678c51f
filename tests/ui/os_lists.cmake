# The scrolling lists of OS categories and images, on the window-test support.
uitest_add(ui_os_list_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OsCatListboxTest.cpp ${CMAKE_CURRENT_LIST_DIR}/OsListboxTest.cpp)
