# The scrolling lists of OS categories and images, on the window-test support;
# the skin test also reads the program's own pack.
uitest_add(ui_os_list_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/OsCatListboxTest.cpp ${CMAKE_CURRENT_LIST_DIR}/OsListboxTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/OsListSkinTest.cpp)
quorvan_link_resources(ui_os_list_tests)
