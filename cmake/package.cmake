# Installation under the freedesktop conventions (one application id for the desktop entry,
# metainfo, icons and window class), and the Debian package CPack builds from it.
include(GNUInstallDirs)

set(PACKAGING_SOURCE ${CMAKE_SOURCE_DIR}/packaging/linux)
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(CORVANE_PROGRAM corvane-setup)
string(SUBSTRING "${CORVANE_RELEASE_DATE}" 0 4 CORVANE_RELEASE_YEAR)
# Release notes carry the date in mail form; the system's date command converts it.
execute_process(COMMAND date -u -R -d "${CORVANE_RELEASE_DATE}"
                OUTPUT_VARIABLE CORVANE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

configure_file(${PACKAGING_SOURCE}/app.desktop.in ${PACKAGING_OUT}/${CORVANE_APP_ID}.desktop @ONLY)
configure_file(${PACKAGING_SOURCE}/app.metainfo.xml.in
               ${PACKAGING_OUT}/${CORVANE_APP_ID}.metainfo.xml @ONLY)
configure_file(${PACKAGING_SOURCE}/copyright.in ${PACKAGING_OUT}/copyright @ONLY)
configure_file(${PACKAGING_SOURCE}/corvane-setup.1.in ${PACKAGING_OUT}/${CORVANE_PROGRAM}.1 @ONLY)
configure_file(${PACKAGING_SOURCE}/changelog.in ${PACKAGING_OUT}/changelog @ONLY)

# Manual pages and release notes ship compressed, without a time stamp in the gzip header.
set(PACKAGING_GZ ${PACKAGING_OUT}/${CORVANE_PROGRAM}.1.gz ${PACKAGING_OUT}/changelog.gz)
foreach(gz ${PACKAGING_GZ})
  string(REGEX REPLACE "\\.gz$" "" plain ${gz})
  add_custom_command(OUTPUT ${gz} COMMAND gzip -9 -n -c ${plain} > ${gz} DEPENDS ${plain} VERBATIM)
endforeach()
add_custom_target(package_data ALL DEPENDS ${PACKAGING_GZ})

# The build tree's `corvane` is installed under the program's public name. Stripping follows
# `cmake --install --strip` and CPack's CPACK_STRIP_FILES, as it would for a target.
install(PROGRAMS $<TARGET_FILE:corvane> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME ${CORVANE_PROGRAM})
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${CORVANE_PROGRAM}\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")
install(FILES ${PACKAGING_OUT}/${CORVANE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${PACKAGING_OUT}/${CORVANE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
foreach(size 16 24 32 48 64 128 256 512)
  install(FILES ${PACKAGING_SOURCE}/icons/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${CORVANE_APP_ID}.png)
endforeach()
install(FILES ${PACKAGING_OUT}/${CORVANE_PROGRAM}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PACKAGING_OUT}/copyright ${PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORVANE_PROGRAM})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CORVANE_PROGRAM})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT ${CORVANE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setup wizard for the Corvane command-line tool")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A small desktop wizard that prepares a computer for Corvane, a docs-first
project tool whose daily work happens in the cvn command-line program.
It checks for Python 3.11 or later and pipx, compares the installed cvn
with the latest release, installs or upgrades cvn with pipx or pip while
showing its progress, creates a project with cvn init, turns pasted
requirements into an outline and draft specifications, and opens the
documentation and the project folder.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CORVANE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs the wizard starts; it explains what is missing, so none is a hard dependency.
# libproxy1-plugin-webkit runs the proxy auto-config (PAC) scripts that a desktop's proxy
# settings may name; without it GLib's resolvers cannot evaluate them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipx, python3-venv, curl, git, xdg-utils, libproxy1-plugin-webkit")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_CORVANE_DEV_CHECKOUT "${CORVANE_DEV_CHECKOUT}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/refuse-dev-checkout.cmake)
include(CPack)
