# The main window's web browser and the framework's ActiveX hosting. The
# programs carry the program's own resources, for the main window's template.
quorvan_add_test(ui_web_browser_tests
  SOURCES WebBrowserTest.cpp ${CMAKE_SOURCE_DIR}/res/Quorvan.rc
  LIBS core)
# Hosting refused on a multithreaded UI thread needs a process in which the
# host class was never registered.
quorvan_add_test(ui_web_hosting_mta_tests
  SOURCES WebHostingMtaTest.cpp ${CMAKE_SOURCE_DIR}/res/Quorvan.rc
  LIBS core)
# The real program: its browser is hosted at start-up. The program is
# single-instance machine-wide, so this waits for the other program tests.
quorvan_add_test(ui_web_program_tests SOURCES WebBrowserProgramTest.cpp LIBS user32 test_support
                 PROPERTIES RESOURCE_LOCK quorvan_program)
add_dependencies(ui_web_program_tests Quorvan)
