# SPDX-License-Identifier: MIT
# How the tests are compiled, set once for every test program under tests/ after all of them are
# defined (by ledpanel_tune_test_build at the end of tests/CMakeLists.txt, and of
# cmake/Windows.cmake in the Windows build), so a new test program gets it without a line of its
# own. make test compiles the tests four times
# over (the ordinary build, the two sanitizer builds and the Windows build); these keep that short.
#
# - GoogleTest's header, the standard library's and, for the Qt tests, Qt Widgets' are
#   precompiled once per build and reused by every test program, instead of parsed again for
#   each test file. A program whose options do not match the precompiled header's (GCC says so
#   under -Winvalid-pch) reads the headers as usual: slower, never different.
# - In RelWithDebInfo the tests carry line tables only (-g1): a failure's backtrace keeps its
#   files and lines; full debug information, which costs a third of each test file's compile and
#   much of its link, stays on the programs and libraries under test. The sanitizer presets do
#   the same for everything.
# - The Linux sides of the Windows tests (windows_*_tests) are run by the Windows build's CTest,
#   from the ordinary build: a sanitizer build does not build them.

# Every target defined in `dir` and the folders under it.
function(ledpanel_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    ledpanel_targets_under(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# A static library whose only use is the precompiled header the test programs reuse; `links` give
# it the same options (Qt's -fPIC and definitions) as the programs that reuse it.
function(ledpanel_test_pch name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HEADERS;LINKS")
  set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's own translation unit.\n")
  add_library(${name} STATIC ${source})
  target_link_libraries(${name} PRIVATE ${arg_LINKS})
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  target_precompile_headers(${name} PRIVATE ${arg_HEADERS})
endfunction()

function(ledpanel_tune_test_build)
  if(NOT LEDPANEL_BUILD_TESTS)
    return()
  endif()
  ledpanel_targets_under(${PROJECT_SOURCE_DIR} targets)
  set(std_headers <algorithm> <chrono> <cstdint> <filesystem> <functional> <memory> <optional>
                  <sstream> <string> <thread> <vector>)
  set(pch_gtest "")
  set(pch_qt "")
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(type ${target} TYPE)
    if(NOT dir MATCHES "^${PROJECT_SOURCE_DIR}/tests/" OR
       NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
      continue()
    endif()
    if(target MATCHES "^windows_.*_tests$" AND (LEDPANEL_SANITIZE OR LEDPANEL_TSAN))
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links MATCHES "(^|;)(GTest::(gtest|gtest_main|gmock|gmock_main)|ledpanel_qt_test_main)(;|$)")
      continue()
    endif()
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
    # GCC 12 at -O2 takes std::string's copies, inlined from a precompiled <string>, for writes
    # out of bounds (a false alarm it keeps quiet when it reads the header itself); AddressSanitizer
    # checks the tests' bounds when they run.
    set(gcc12 $<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>)
    set(quiet_bounds $<${gcc12}:-Wno-array-bounds>)
    # Qt Widgets, or no Qt at all: a program with only Qt Core or Gui, or with the Win32 window's
    # definitions (NOMINMAX and the like), takes the headers as usual.
    if(links MATCHES "(^|;)(Qt6::Widgets|ledpanel_qt_test_main|ledpanel_panel|ledpanel_app)(;|$)")
      if(NOT pch_qt)
        set(pch_qt ledpanel_test_pch_qt)
        find_package(Qt6 REQUIRED COMPONENTS Widgets)
        # Not <QTest>: its definitions name each program's own folders, which would make the
        # header fit one program only.
        ledpanel_test_pch(${pch_qt} LINKS GTest::gtest Qt6::Widgets
                          HEADERS <gtest/gtest.h> ${std_headers} <QApplication> <QWidget>
                                  <QLabel> <QPushButton> <QCheckBox> <QImage> <QTimer> <QString>)
      endif()
      target_precompile_headers(${target} REUSE_FROM ${pch_qt})
      target_compile_options(${target} PRIVATE ${quiet_bounds})
    elseif(NOT links MATCHES "(^|;)(Qt6::.*|ledpanel_win)(;|$)")
      if(NOT pch_gtest)
        set(pch_gtest ledpanel_test_pch_gtest)
        ledpanel_test_pch(${pch_gtest} LINKS GTest::gtest HEADERS <gtest/gtest.h> ${std_headers})
      endif()
      target_precompile_headers(${target} REUSE_FROM ${pch_gtest})
      target_compile_options(${target} PRIVATE ${quiet_bounds})
    endif()
  endforeach()
  # GoogleTest itself, where the build compiles it (the Windows build): line tables as its tests.
  foreach(target gtest gtest_main)
    if(TARGET ${target})
      get_target_property(imported ${target} IMPORTED)
      if(NOT imported)
        target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
      endif()
    endif()
  endforeach()
endfunction()
