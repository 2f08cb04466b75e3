# The Windows build of the tests: kavri_tests starts kavri.exe through the Win32 test support,
# the tests that are POSIX by nature are left out, and every test program runs under wine with
# one fresh wine prefix for the whole test run.

# Left out of the Windows build, each for its reason:
# - ConsoleDialogueStdioTest: puts pipes in place of the test program's own descriptors 0 and 1
#   in death-test children; the Windows cases of tests/windows/ and the end-to-end runs prove
#   the same reading and writing through kavri.exe's real standard handles.
# - FatalReportDeathTest: its children raise signals with kill, wait on POSIX pipes and change
#   folders with chdir; tests/windows/ has the Windows interrupts and reports.
# - EndingsTest: each of its cases stands on a POSIX mechanism: a small tmpfs mounted by the
#   superuser, a named pipe made by mkfifo, signals ignored by the launcher, and a library
#   preloaded with LD_PRELOAD to refuse the interrupt thread or raise an early signal (so the
#   shim support/StartShim.cpp is not built either). The same promises are proved on every
#   system by the fault tests of the endings and the sweep, which run here.
# - PymolTest: PyMOL is a Linux program of the test machine, not a Windows one.
list(FILTER kavri_test_sources EXCLUDE REGEX
     "/(support/TestRun|run/ConsoleDialogueStdioTest|run/FatalReportDeathTest)\\.cpp$")
list(FILTER kavri_test_sources EXCLUDE REGEX "/e2e/(EndingsTest|PymolTest)\\.cpp$")
file(GLOB kavri_windows_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(APPEND kavri_test_sources ${kavri_windows_test_sources})

# kavri.exe as it runs when double-clicked, alone in a console window of its own, which the
# tests cannot open: the same program with the console check of the platform layer answering
# yes (the check has a source of its own, so this one takes its place at link time).
add_executable(kavri_alone_on_console ${PROJECT_SOURCE_DIR}/src/main.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/alone/AloneOnConsole.cpp)
target_link_libraries(kavri_alone_on_console PRIVATE kavri_core kavri_platform kavri_warnings)

# The wine prefix is made at the first start of a Windows program and removed by the last
# test of the run, so each run starts with a clean one.
set(KAVRI_WINE_STATE ${CMAKE_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/run-under-wine.in ${CMAKE_BINARY_DIR}/run-under-wine
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
add_test(NAME wine_prefix_removed COMMAND ${CMAKE_BINARY_DIR}/run-under-wine --remove-prefix)
set_tests_properties(wine_prefix_removed PROPERTIES FIXTURES_CLEANUP wine_prefix)
set(kavri_test_properties FIXTURES_REQUIRED wine_prefix)
# Finding the tests needs wine too, so it waits for the test run instead of the build.
set(kavri_discovery_mode PRE_TEST)

# Wine makes a console only for a program started from a terminal, and the console's control
# events need one: these cases run again in a terminal of their own, made by `script`. The
# log shows a plain copy of each case's ending and messages; where no pseudo-terminal can be
# had, the cases are skipped with a message (status 77).
find_program(KAVRI_SCRIPT script)
if(KAVRI_SCRIPT)
  add_test(NAME windows_console_events
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/console-cases.sh ${KAVRI_SCRIPT}
                   ${CMAKE_BINARY_DIR}/run-under-wine $<TARGET_FILE:kavri_tests>
                   "WindowsConsole.*:WindowsDevices.Con*:WindowsNames.Arguments*")
  set_tests_properties(windows_console_events PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 300
                                                         SKIP_RETURN_CODE 77)
endif()

# The ZIP as a Windows user unpacks it, and README.txt's run from cmd.
add_test(NAME windows_zip_holds_what_users_need
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/zip_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                 ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND})
set_tests_properties(windows_zip_holds_what_users_need PROPERTIES FIXTURES_REQUIRED wine_prefix
                                                                  TIMEOUT 300)

# kavri.exe runs with no DLL beside it: it imports from the system's own DLLs only.
find_program(KAVRI_OBJDUMP NAMES ${CMAKE_CXX_COMPILER_TARGET}-objdump x86_64-w64-mingw32-objdump
             objdump)
if(KAVRI_OBJDUMP)
  add_test(NAME kavri_exe_needs_no_dll
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${KAVRI_OBJDUMP} -DPROGRAM=$<TARGET_FILE:kavri>
                   -P ${CMAKE_CURRENT_LIST_DIR}/CheckImports.cmake)
endif()
