# Installation: the program with its assets in one folder of its own (default
# /opt/zarvo-live), the per-user launcher "zarvo-live", a desktop entry and the application
# icon; `cpack -G DEB` in a build folder makes the Debian package of the same.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/opt/zarvo-live" CACHE PATH "Folder of the installed program" FORCE)
endif()
set(ZARVO_INSTALL_ROOT "${CMAKE_INSTALL_PREFIX}")
option(ZARVO_INSTALL_DESKTOP_ENTRY "Install the desktop entry and icon into /usr/share" ON)

set(ZARVO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
configure_file(${ZARVO_PACKAGING_DIR}/zarvo-live.in ${CMAKE_BINARY_DIR}/packaging/zarvo-live @ONLY)
configure_file(${ZARVO_PACKAGING_DIR}/zarvo-live.desktop.in ${CMAKE_BINARY_DIR}/packaging/zarvo-live.desktop @ONLY)

# The program and assets install into "." of the prefix (src/, assets/).
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/zarvo-live DESTINATION .)
if(ZARVO_INSTALL_DESKTOP_ENTRY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/zarvo-live.desktop DESTINATION /usr/share/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/assets/pics/zarvo.png DESTINATION /usr/share/icons/hicolor/256x256/apps
          RENAME zarvo-live.png)
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zarvo-live")
set(CPACK_PACKAGE_VENDOR "ZARVO")
set(CPACK_PACKAGE_CONTACT "ZARVO <info@zarvo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Portal mail companion in the notification area (Azerbaijani)")
set(CPACK_PACKAGE_DESCRIPTION "ZARVO! Live signs in to the portal's mail service, announces waiting mail every 200 seconds, reads mail over POP3, writes mail and sends files and news items over SMTP, and keeps a small address book. Installed into ${CMAKE_INSTALL_PREFIX}; the launcher zarvo-live runs each user's own copy from ~/.local/share/zarvo-live, where the settings live.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "mail")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so not found by the library scan.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-image-formats-plugins, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcanberra-pulse, sound-theme-freedesktop")
include(CPack)
