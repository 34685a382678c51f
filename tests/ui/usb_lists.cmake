# The USB disk lists on simulated machines, on the window-test support; the
# skin test also reads the program's own pack.
uitest_add(ui_usb_list_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UsbBatchListTest.cpp ${CMAKE_CURRENT_LIST_DIR}/UsbDiskListTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/UsbListSkinTest.cpp
  LIBS test_support)
quorvan_link_resources(ui_usb_list_tests)
