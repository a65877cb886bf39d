# SPDX-License-Identifier: MIT
# Where the programs and their files go: `cmake --install` for a prefix of one's own, and
# debian/rules for the package, whose helpers then strip, compress and set the modes.
include(GNUInstallDirs)

install(TARGETS ledpanel ledpanel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
foreach(page ledpanel.1 ledpanel-sim.1)
  configure_file(${LEDPANEL_PACKAGING_DIR}/${page} ${LEDPANEL_PACKAGING_OUT}/${page} @ONLY)
  install(FILES ${LEDPANEL_PACKAGING_OUT}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The licence goes wherever the programs go. The package's helpers install the same two files in
# the same place.
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${PROJECT_SOURCE_DIR}/debian/changelog
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
