# SPDX-License-Identifier: MIT
# Debian's hardening flags: PIE, full RELRO with immediate binding, stack protector, format
# checks and fortified libc calls, so the programs are built as a Debian package is.
#
# The flags are what dpkg-buildflags adds for DEB_BUILD_MAINT_OPTIONS=hardening=+all over
# hardening=-all: asking it rather than copying its answer gives each architecture and release its
# own set, and leaves optimisation and debug information to the build type. Without
# dpkg-buildflags (not a Debian system) the Debian 12 set stands in.
#
# The whole build gets them, so the tests and benchmarks run the code as it ships, with one
# exception. _FORTIFY_SOURCE needs optimisation (a Debug build would warn in every file), and the
# sanitizers do not intercept the checking libc variants it calls, so under them it would hide
# faults they are there to find. A sanitizer build is told by -fsanitize= among the options set
# before this file is read, whichever switch set it. The fuzzing build returns before reading it.
option(LEDPANEL_HARDEN "Build with Debian's hardening flags" ON)
if(NOT LEDPANEL_HARDEN)
  return()
endif()

function(ledpanel_hardening_flags out_compile out_link)
  find_program(LEDPANEL_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT LEDPANEL_DPKG_BUILDFLAGS)
    set(${out_compile} -fstack-protector-strong -Wformat -Werror=format-security
        -D_FORTIFY_SOURCE=2 PARENT_SCOPE)
    set(${out_link} -Wl,-z,relro -Wl,-z,now PARENT_SCOPE)
    return()
  endif()
  foreach(variable CPPFLAGS CXXFLAGS LDFLAGS)
    foreach(hardening +all -all)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${hardening}
                ${LEDPANEL_DPKG_BUILDFLAGS} --get ${variable}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      if(hardening STREQUAL "+all")
        set(hardened ${flags})
      elseif(flags)
        list(REMOVE_ITEM hardened ${flags})
      endif()
    endforeach()
    set(${variable} ${hardened})
  endforeach()
  set(${out_compile} ${CPPFLAGS} ${CXXFLAGS} PARENT_SCOPE)
  set(${out_link} ${LDFLAGS} PARENT_SCOPE)
endfunction()

ledpanel_hardening_flags(ledpanel_harden_compile ledpanel_harden_link)

get_directory_property(ledpanel_compile_options COMPILE_OPTIONS)
if("${ledpanel_compile_options} ${CMAKE_CXX_FLAGS}" MATCHES "-fsanitize=")
  set(ledpanel_sanitized ON)
else()
  set(ledpanel_sanitized OFF)
endif()

set(ledpanel_harden_shown PIE)
foreach(flag ${ledpanel_harden_compile})
  if(flag MATCHES "_FORTIFY_SOURCE")
    if(ledpanel_sanitized)
      continue()
    endif()
    list(APPEND ledpanel_harden_shown "${flag} (not in Debug)")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    list(APPEND ledpanel_harden_shown ${flag})
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(${ledpanel_harden_link})
list(APPEND ledpanel_harden_shown ${ledpanel_harden_link})

# Debian's compilers build PIE by default; saying so keeps it true for any other compiler.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

list(JOIN ledpanel_harden_shown " " ledpanel_harden_shown)
message(STATUS "Hardening: ${ledpanel_harden_shown}")
