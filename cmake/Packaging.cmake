# SPDX-License-Identifier: MIT
# Install rules for the panel and the simulator, and the Debian package (make package).
include(GNUInstallDirs)

# The two programs.
foreach(program ledpanel ledpanel-sim)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripping install (the package's) also drops the compilers' version notes, as Debian's
  # own packages do; strip alone leaves them.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()

set(LEDPANEL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(LEDPANEL_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)

install(FILES ${LEDPANEL_PACKAGING_DIR}/ledpanel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LEDPANEL_PACKAGING_DIR}/ledpanel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The panel in software catalogues; its id is reverse-DNS, its desktop entry keeps its short name.
install(FILES ${LEDPANEL_PACKAGING_DIR}/org.example.ledpanel.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian ships manual pages and changelogs compressed; -n keeps the archives reproducible.
find_program(LEDPANEL_GZIP gzip REQUIRED)
set(LEDPANEL_MANPAGES ledpanel.1 ledpanel-sim.1)
set(LEDPANEL_GZIPPED)
foreach(page ${LEDPANEL_MANPAGES})
  # The page's footer carries the project's version.
  configure_file(${LEDPANEL_PACKAGING_DIR}/${page} ${LEDPANEL_PACKAGING_OUT}/${page} @ONLY)
  add_custom_command(
    OUTPUT ${LEDPANEL_PACKAGING_OUT}/${page}.gz
    COMMAND ${LEDPANEL_GZIP} -9nc ${LEDPANEL_PACKAGING_OUT}/${page} > ${LEDPANEL_PACKAGING_OUT}/${page}.gz
    DEPENDS ${LEDPANEL_PACKAGING_OUT}/${page}
    COMMENT "Compressing manual page ${page}"
    VERBATIM)
  list(APPEND LEDPANEL_GZIPPED ${LEDPANEL_PACKAGING_OUT}/${page}.gz)
  install(FILES ${LEDPANEL_PACKAGING_OUT}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

configure_file(${LEDPANEL_PACKAGING_DIR}/changelog.in ${LEDPANEL_PACKAGING_OUT}/changelog @ONLY)
add_custom_command(
  OUTPUT ${LEDPANEL_PACKAGING_OUT}/changelog.gz
  COMMAND ${LEDPANEL_GZIP} -9nc ${LEDPANEL_PACKAGING_OUT}/changelog > ${LEDPANEL_PACKAGING_OUT}/changelog.gz
  DEPENDS ${LEDPANEL_PACKAGING_OUT}/changelog
  VERBATIM)
list(APPEND LEDPANEL_GZIPPED ${LEDPANEL_PACKAGING_OUT}/changelog.gz)
add_custom_target(ledpanel_packaging_files ALL DEPENDS ${LEDPANEL_GZIPPED})

# The copyright file carries the licence's full text, so LICENSE itself is not installed beside it.
install(FILES ${LEDPANEL_PACKAGING_DIR}/copyright ${LEDPANEL_PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ledpanel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ledpanel developers")
set(CPACK_PACKAGE_CONTACT "ledpanel developers <ledpanel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator panel for a 12-channel LED driver on a serial line")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories the package creates are root-owned and world-readable whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_NAME ledpanel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds neither font through the linker: metric-compatible Latin faces keep the labels
# inside their fields, and without a Korean face the Setup warning shows as empty boxes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fonts-nanum")
# Qt draws through XWayland without it; with it, natively on a Wayland desktop.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# CPack puts the summary in front of this as the synopsis line.
set(CPACK_PACKAGE_DESCRIPTION
"ledpanel is a one-window desktop program with which an operator sets up and
watches a 12-channel LED driver attached to serial port 2 (9600 baud, 8N1).
The operator picks the measurement method (ACC or APC) and a bias and sends
them with Setup, ticks channels and starts or stops them, and while running
sees current, voltage and power of all 12 channels, refreshed every 500 ms.

ledpanel-sim simulates the device on a pseudo-terminal, with switchable
faults, so that the panel can be tried out without hardware.")

include(CPack)
