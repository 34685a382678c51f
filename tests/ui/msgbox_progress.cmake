# The message box, the progress bar and the animated picture, on real windows
# through the shared window-test support.
uitest_add(ui_msgbox_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/MyMessageBoxTest.cpp)

# The animated picture reads its own pack of flat-colour GIFs with known delays.
set(_gif_fixture_zip ${CMAKE_CURRENT_BINARY_DIR}/gif-fixtures.zip)
add_custom_command(OUTPUT ${_gif_fixture_zip}
  COMMAND ${QUORVAN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/make_gif_fixtures.py
          ${QUORVAN_IM_CONVERT} ${CMAKE_CURRENT_BINARY_DIR}/gif-fixtures ${_gif_fixture_zip}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_gif_fixtures.py
  COMMENT "Making the animated-picture test pictures"
  VERBATIM)
add_custom_target(ui_gif_fixtures DEPENDS ${_gif_fixture_zip})
uitest_add(ui_progress_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MyProgressCtrlTest.cpp ${CMAKE_CURRENT_LIST_DIR}/GIFControlTest.cpp)
add_dependencies(ui_progress_tests ui_gif_fixtures)
target_compile_definitions(ui_progress_tests PRIVATE GIF_FIXTURE_ZIP="${_gif_fixture_zip}")
