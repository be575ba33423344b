# Installation as a Debian program: the program with its assets in <prefix>/lib/zarvo-live (it
# runs there, read-only; each user's files go to ~/.local/share/zarvo-live), the command
# <prefix>/bin/zarvo-live, the desktop entry, icons, AppStream metainfo, the manual page and
# /usr/share/doc/zarvo-live. `cpack -G DEB` in a build folder makes the Debian package of the
# same (prefix /usr) and its debug symbols package zarvo-live-dbgsym.
set(ZARVO_PACKAGE_VERSION "${PROJECT_VERSION}" CACHE STRING
    "Version of the Debian package (Debian's form, e.g. 1.0.0 or 1.0.0-2)")

set(ZARVO_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ZARVO_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
configure_file(${ZARVO_PACKAGING_DIR}/zarvo-live.in ${ZARVO_PACKAGING_OUT}/zarvo-live @ONLY)
configure_file(${ZARVO_PACKAGING_DIR}/example.zarvo.live.metainfo.xml.in
               ${ZARVO_PACKAGING_OUT}/example.zarvo.live.metainfo.xml @ONLY)
configure_file(${ZARVO_PACKAGING_DIR}/zarvo-live.1 ${ZARVO_PACKAGING_OUT}/zarvo-live.1 @ONLY)

# Debian wants the manual page and the changelog compressed to the most, without a time stamp.
find_program(ZARVO_GZIP gzip REQUIRED)
foreach(pair "zarvo-live.1.gz|${ZARVO_PACKAGING_OUT}/zarvo-live.1" "changelog.gz|${ZARVO_PACKAGING_DIR}/changelog")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 out)
  list(GET pair 1 in)
  add_custom_command(OUTPUT ${ZARVO_PACKAGING_OUT}/${out}
    COMMAND ${ZARVO_GZIP} -9nc ${in} > ${ZARVO_PACKAGING_OUT}/${out}
    DEPENDS ${in} VERBATIM)
  list(APPEND ZARVO_PACKAGING_FILES ${ZARVO_PACKAGING_OUT}/${out})
endforeach()
add_custom_target(zarvo_packaging_files ALL DEPENDS ${ZARVO_PACKAGING_FILES})

install(PROGRAMS ${ZARVO_PACKAGING_OUT}/zarvo-live DESTINATION bin)
install(FILES ${ZARVO_PACKAGING_DIR}/zarvo-live.desktop DESTINATION share/applications)
install(FILES ${ZARVO_PACKAGING_OUT}/example.zarvo.live.metainfo.xml DESTINATION share/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/assets/app-icon/${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME zarvo-live.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/assets/app-icon/zarvo-live.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${ZARVO_PACKAGING_OUT}/zarvo-live.1.gz DESTINATION share/man/man1)
install(FILES ${ZARVO_PACKAGING_OUT}/changelog.gz ${ZARVO_PACKAGING_DIR}/copyright DESTINATION share/doc/zarvo-live)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zarvo-live")
set(CPACK_PACKAGE_VERSION "${ZARVO_PACKAGE_VERSION}")
set(CPACK_PACKAGE_VENDOR "ZARVO")
set(CPACK_PACKAGE_CONTACT "ZARVO <info@zarvo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "portal mail companion in the notification area")
# Wrapped as the control file wants it; CPack puts the summary above and indents the lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ZARVO! Live signs in to the portal's mail service and lives in the
notification area: it announces waiting mail every 200 seconds, reads mail
over POP3, writes mail and sends files and news items over SMTP, and keeps
a small address book. Its user interface is in Azerbaijani.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "mail")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://${ZARVO_SITE_ADDRESS}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Found by no library scan: web addresses are opened through xdg-open.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
# libcanberra's sound output through PulseAudio or PipeWire; QtKeychain reaches the desktop's
# keyring through libsecret, which it loads only when there (else the settings file keeps it).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcanberra-pulse, libsecret-1-0")
# Not stripped at install: CPack splits the symbols into zarvo-live-dbgsym, then strips.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# CPack lists the debug package's file under the build folder's path and gives it no doc entry.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/FixDebugPackage.cmake)
include(CPack)
