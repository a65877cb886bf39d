# SPDX-License-Identifier: MIT
# Where the programs and their files go: `cmake --install` for a prefix of one's own, and
# debian/rules for the package, whose helpers then strip, compress and set the modes.
include(GNUInstallDirs)

install(TARGETS ledpanel ledpanel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET ledpanel-run)
  install(TARGETS ledpanel-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(LEDPANEL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(LEDPANEL_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)

install(FILES ${LEDPANEL_PACKAGING_DIR}/ledpanel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LEDPANEL_PACKAGING_DIR}/ledpanel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The panel in software catalogues; its id is reverse-DNS, its desktop entry keeps its short name.
install(FILES ${LEDPANEL_PACKAGING_DIR}/org.example.ledpanel.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Each page's footer carries the project's version.
set(ledpanel_pages ledpanel.1 ledpanel-sim.1)
if(TARGET ledpanel-run)
  list(APPEND ledpanel_pages ledpanel-run.1)
endif()
foreach(page ${ledpanel_pages})
  configure_file(${LEDPANEL_PACKAGING_DIR}/${page} ${LEDPANEL_PACKAGING_OUT}/${page} @ONLY)
  install(FILES ${LEDPANEL_PACKAGING_OUT}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The runner as a system service, one instance per recipe under /etc/ledpanel. Systemd reads
# units below the prefix's lib/systemd/system; Debian's package puts it where its helpers look
# (debian/rules names the folder). A template: nothing enables or starts it at install.
if(TARGET ledpanel-run)
  set(LEDPANEL_SYSTEMD_UNIT_DIR lib/systemd/system
      CACHE STRING "Where ledpanel-run@.service is installed, relative to the prefix or absolute")
  configure_file(${LEDPANEL_PACKAGING_DIR}/ledpanel-run@.service
                 ${LEDPANEL_PACKAGING_OUT}/ledpanel-run@.service @ONLY)
  install(FILES ${LEDPANEL_PACKAGING_OUT}/ledpanel-run@.service
          DESTINATION ${LEDPANEL_SYSTEMD_UNIT_DIR})
endif()

# The licence goes wherever the programs go. The package's helpers install the same two files in
# the same place.
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${PROJECT_SOURCE_DIR}/debian/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
