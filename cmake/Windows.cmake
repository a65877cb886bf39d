# SPDX-License-Identifier: MIT
# The Windows build (make windows), cross-compiled with cmake/mingw-w64-x86_64.cmake: the parts
# without a toolkit, the Win32 window and program, and their tests, which CTest runs under Wine.
# The simulator, the Qt panel and the tests that need a pseudo-terminal or Qt stay on Linux.
enable_language(RC)
add_subdirectory(text)
add_subdirectory(device)
add_subdirectory(core)
add_subdirectory(launch)
add_subdirectory(run)
add_subdirectory(win)
include(cmake/WindowsPackaging.cmake)
add_subdirectory(bench/win)

if(NOT LEDPANEL_BUILD_TESTS)
  return()
endif()
enable_testing()

# GoogleTest from Debian's sources (package googletest), compiled by the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# The prefix every test runs in, made before the tests are listed: making it takes longer than
# a test listing may.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/wineprefix/system.reg
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR}
  COMMENT "Making the Wine prefix the tests run in")
add_custom_target(wineprefix ALL DEPENDS ${CMAKE_BINARY_DIR}/wineprefix/system.reg)
# Listed when CTest starts rather than after each link, so the build itself never waits on Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

add_subdirectory(tests/support)
add_subdirectory(tests/text)
add_subdirectory(tests/device)
add_subdirectory(tests/core)
add_subdirectory(tests/launch)
add_subdirectory(tests/run)
add_subdirectory(tests/windows)
add_subdirectory(tests/win)

# Precompiled headers and line tables for every test program above (cmake/TestBuild.cmake).
ledpanel_tune_test_build()
