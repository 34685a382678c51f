# The skinned button, the picture control and the memory DC.
uitest_add(ui_skin_button_tests
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/SkinButtonTest.cpp"
          "${CMAKE_CURRENT_LIST_DIR}/PicStaticCtrlTest.cpp"
          "${CMAKE_CURRENT_LIST_DIR}/MyMemDCTest.cpp")
