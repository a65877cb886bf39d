# SPDX-License-Identifier: MIT
# The Windows installer and the portable zip (make windows-package), in the Windows build:
#   ledpanel-<version>-x64.msi  installs into Program Files with a Start-menu shortcut and an
#                               entry under installed programs (wixl, from msitools)
#   ledpanel-<version>-x64.zip  the same three files in a folder, to run from anywhere
# Both hold the program stripped of its debug information, the licence and a short read-me.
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

# Windows line ends, for Notepad.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${LEDPANEL_STAGE}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${LEDPANEL_STAGE}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/ledpanel.wxs.in ${LEDPANEL_PACKAGE_DIR}/ledpanel.wxs @ONLY)

add_custom_command(OUTPUT ${LEDPANEL_STAGE}/ledpanel.exe
  COMMAND ${CMAKE_STRIP} -o ${LEDPANEL_STAGE}/ledpanel.exe $<TARGET_FILE:ledpanel>
  DEPENDS ledpanel
  COMMENT "Stripping ledpanel.exe for the packages"
  VERBATIM)
set(LEDPANEL_PACKAGED ${LEDPANEL_STAGE}/ledpanel.exe ${LEDPANEL_STAGE}/README.txt ${LEDPANEL_STAGE}/LICENSE.txt)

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
