# SPDX-License-Identifier: MIT
# The Windows installer and the portable zip (make windows-package), in the Windows build:
#   ledpanel-<version>-x64.msi  installs into Program Files with a Start-menu shortcut and an
#                               entry under installed programs (wixl, from msitools)
#   ledpanel-<version>-x64.zip  the same files in a folder, to run from anywhere
# Both hold the panel and the runner stripped of their debug information, the licence, the
# licences of the libraries linked in, and a short read-me. The runner is a console program: no shortcut, it is started from a console or a script.
find_program(LEDPANEL_WIXL wixl)
if(NOT LEDPANEL_WIXL)
  message(STATUS "wixl not found: no Windows installer (make deps-windows installs it)")
  return()
endif()

set(LEDPANEL_PACKAGE_NAME ledpanel-${PROJECT_VERSION})
set(LEDPANEL_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
set(LEDPANEL_STAGE ${LEDPANEL_PACKAGE_DIR}/${LEDPANEL_PACKAGE_NAME})
set(LEDPANEL_MSI ${CMAKE_BINARY_DIR}/${LEDPANEL_PACKAGE_NAME}-x64.msi)
set(LEDPANEL_ZIP ${CMAKE_BINARY_DIR}/${LEDPANEL_PACKAGE_NAME}-x64.zip)

# The runner's part of the installer and the read-me, when it is built.
set(LEDPANEL_WXS_RUN "")
set(LEDPANEL_WXS_RUN_REF "")
set(LEDPANEL_README_RUN "")
if(TARGET ledpanel-run)
  set(LEDPANEL_WXS_RUN
      "<Component Id=\"Runner\" Guid=\"21E88AF3-6A50-426B-BD52-FFC8995BFB5C\" Win64=\"yes\">
            <File Id=\"ledpanel_run.exe\" Name=\"ledpanel-run.exe\" Source=\"${LEDPANEL_PACKAGE_NAME}/ledpanel-run.exe\" KeyPath=\"yes\"/>
          </Component>")
  set(LEDPANEL_WXS_RUN_REF "<ComponentRef Id=\"Runner\"/>")
  file(READ ${PROJECT_SOURCE_DIR}/packaging/windows/README-run.txt.in LEDPANEL_README_RUN)
  string(CONFIGURE "${LEDPANEL_README_RUN}" LEDPANEL_README_RUN @ONLY)
  # Put in whole by configure_file, whose line ends apply to the template's own lines only.
  string(REPLACE "\n" "\r\n" LEDPANEL_README_RUN "${LEDPANEL_README_RUN}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/packaging/windows/README-run.txt.in)
endif()

# Windows line ends, for Notepad.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${LEDPANEL_STAGE}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${LEDPANEL_STAGE}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
# The licences of the libraries linked into the programs, beside ours: libmosquitto's (EPL-2.0
# or EDL-1.0) and OpenSSL's (Apache-2.0), as Debian's source packages have them, each with the
# package's copyright file, which says whose work is under which. Read and written whole, not
# configured: the texts are not templates.
set(LEDPANEL_WXS_LICENCES "")
set(LEDPANEL_LICENCE_FILES "")
get_target_property(licences ledpanel::mosquitto LEDPANEL_LICENCES)
foreach(pair mosquitto/epl-v20:LICENSE-mosquitto-EPL-2.0.txt
             mosquitto/edl-v10:LICENSE-mosquitto-EDL-1.0.txt
             mosquitto/copyright:COPYRIGHT-mosquitto.txt
             openssl/LICENSE.txt:LICENSE-OpenSSL.txt
             openssl/copyright:COPYRIGHT-OpenSSL.txt)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 from)
  list(GET pair 1 to)
  if(NOT EXISTS ${licences}/${from})
    if(from MATCHES "^mosquitto/" OR LEDPANEL_MOSQUITTO_WINDOWS_TLS)
      message(FATAL_ERROR "${licences}/${from} is missing: the packages must carry it")
    endif()
    continue()  # built without TLS: no OpenSSL inside
  endif()
  file(READ ${licences}/${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  # Written when it changed only, so that the packages are not made again for nothing.
  file(WRITE ${LEDPANEL_PACKAGE_DIR}/${to}.new "${text}")
  file(COPY_FILE ${LEDPANEL_PACKAGE_DIR}/${to}.new ${LEDPANEL_STAGE}/${to} ONLY_IF_DIFFERENT)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licences}/${from})
  list(APPEND LEDPANEL_LICENCE_FILES ${LEDPANEL_STAGE}/${to})
  string(MAKE_C_IDENTIFIER ${to} id)
  string(APPEND LEDPANEL_WXS_LICENCES
         "\n            <File Id=\"${id}\" Name=\"${to}\" Source=\"${LEDPANEL_PACKAGE_NAME}/${to}\"/>")
endforeach()
unset(licences)

configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/ledpanel.wxs.in ${LEDPANEL_PACKAGE_DIR}/ledpanel.wxs @ONLY)

add_custom_command(OUTPUT ${LEDPANEL_STAGE}/ledpanel.exe
  COMMAND ${CMAKE_STRIP} -o ${LEDPANEL_STAGE}/ledpanel.exe $<TARGET_FILE:ledpanel>
  DEPENDS ledpanel
  COMMENT "Stripping ledpanel.exe for the packages"
  VERBATIM)
set(LEDPANEL_PACKAGED ${LEDPANEL_STAGE}/ledpanel.exe ${LEDPANEL_STAGE}/README.txt ${LEDPANEL_STAGE}/LICENSE.txt
    ${LEDPANEL_LICENCE_FILES})
if(TARGET ledpanel-run)
  add_custom_command(OUTPUT ${LEDPANEL_STAGE}/ledpanel-run.exe
    COMMAND ${CMAKE_STRIP} -o ${LEDPANEL_STAGE}/ledpanel-run.exe $<TARGET_FILE:ledpanel-run>
    DEPENDS ledpanel-run
    COMMENT "Stripping ledpanel-run.exe for the packages"
    VERBATIM)
  list(APPEND LEDPANEL_PACKAGED ${LEDPANEL_STAGE}/ledpanel-run.exe)
endif()

add_custom_command(OUTPUT ${LEDPANEL_MSI}
  COMMAND ${LEDPANEL_WIXL} --arch x64 --output ${LEDPANEL_MSI} ledpanel.wxs
  WORKING_DIRECTORY ${LEDPANEL_PACKAGE_DIR}  # wixl finds the files relative to it
  DEPENDS ${LEDPANEL_PACKAGED} ${LEDPANEL_PACKAGE_DIR}/ledpanel.wxs
  COMMENT "Building ${LEDPANEL_PACKAGE_NAME}-x64.msi"
  VERBATIM)
add_custom_command(OUTPUT ${LEDPANEL_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${LEDPANEL_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${LEDPANEL_ZIP} --format=zip ${LEDPANEL_PACKAGE_NAME}
  WORKING_DIRECTORY ${LEDPANEL_PACKAGE_DIR}
  DEPENDS ${LEDPANEL_PACKAGED}
  COMMENT "Building ${LEDPANEL_PACKAGE_NAME}-x64.zip"
  VERBATIM)
# Part of the build: the installer test installs what was just built.
add_custom_target(package-windows ALL DEPENDS ${LEDPANEL_MSI} ${LEDPANEL_ZIP})
