# Shared support of the window tests (tests/ui/support) and the test skin
# pack: every tests/ui/fixtures/skin/*.svg rendered to PNG and zipped into
# ${build}/tests/ui-skin.zip, which the support installs as the program's
# skin pack in each test process. Named so that it is read before the other
# tests/ui/*.cmake files, which use uitest_add.
#
# uitest_add(NAME SOURCES... [LIBS libs...] [PROPERTIES ctest properties...])
#     A window test program on the shared support; its tests take the X
#     display lock, so no two of them read the screen or move the pointer
#     at once.

set(UITEST_SKIN_DIR "${CMAKE_BINARY_DIR}/tests/ui-skin")
set(UITEST_SKIN_ZIP "${CMAKE_BINARY_DIR}/tests/ui-skin.zip")
set(UITEST_PNG_DIR "${CMAKE_BINARY_DIR}/tests/ui-png")

file(GLOB _uitest_svgs CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/fixtures/skin/*.svg")
set(_uitest_pngs)
set(_uitest_png_names)
foreach(_svg IN LISTS _uitest_svgs)
  get_filename_component(_name "${_svg}" NAME_WE)
  set(_png "${UITEST_SKIN_DIR}/${_name}.png")
  add_custom_command(OUTPUT "${_png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${UITEST_SKIN_DIR}"
    COMMAND "${QUORVAN_RSVG_CONVERT}" -f png -o "${_png}" "${_svg}"
    DEPENDS "${_svg}"
    COMMENT "Rendering test skin picture ${_name}.png"
    VERBATIM)
  list(APPEND _uitest_pngs "${_png}")
  list(APPEND _uitest_png_names "${_name}.png")
endforeach()
add_custom_command(OUTPUT "${UITEST_SKIN_ZIP}"
  COMMAND ${CMAKE_COMMAND} -E rm -f "${UITEST_SKIN_ZIP}"
  COMMAND ${CMAKE_COMMAND} -E tar cf "${UITEST_SKIN_ZIP}" --format=zip ${_uitest_png_names}
  WORKING_DIRECTORY "${UITEST_SKIN_DIR}"
  DEPENDS ${_uitest_pngs}
  COMMENT "Packing the test skin pack"
  VERBATIM)
add_custom_target(ui_test_skin DEPENDS "${UITEST_SKIN_ZIP}")

add_library(ui_test_support STATIC "${CMAKE_CURRENT_LIST_DIR}/support/UiTestSupport.cpp")
target_include_directories(ui_test_support PUBLIC "${CMAKE_CURRENT_LIST_DIR}/support" "${CMAKE_SOURCE_DIR}")
target_link_libraries(ui_test_support PUBLIC core framework deps::gtest gdiplus comctl32)
target_compile_definitions(ui_test_support PRIVATE
  QUORVAN_TEST_SKIN_ZIP="${UITEST_SKIN_ZIP}"
  QUORVAN_UI_PNG_DIR="${UITEST_PNG_DIR}"
  QUORVAN_UI_XDO_DIR="${CMAKE_BINARY_DIR}/tests/ui-xdo")
add_dependencies(ui_test_support ui_test_skin)

function(uitest_add name)
  cmake_parse_arguments(U "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  quorvan_add_test(${name} SOURCES ${U_SOURCES} ${U_UNPARSED_ARGUMENTS}
                   LIBS ui_test_support ${U_LIBS}
                   PROPERTIES RESOURCE_LOCK x_display ${U_PROPERTIES})
endfunction()

# The support's own checks: the host, pixels, PNGs, xdotool and the pack.
uitest_add(ui_support_tests SOURCES "${CMAKE_CURRENT_LIST_DIR}/support/UiTestSupportTest.cpp")
