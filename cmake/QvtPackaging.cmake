# Debian packages, made by `cpack -G DEB` in a build folder:
#   qvt      the client with its desktop entry, icon, metainfo and manual page
#   qvt-sim  the simulator, a test tool: a separate package so that a user's machine gets
#            it on its PATH only when asked for
# Dependencies come from dpkg-shlibdeps. scripts/package builds, checks (lintian) and
# installs them.

# Each package carries its copyright file and the changelog (gzip -9n, as Debian ships it).
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n < ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
foreach(component qvt qvt-sim)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qvt)
set(CPACK_PACKAGE_VENDOR "QVT developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QVT developers <qvt@qvt.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Directories 0755 whatever the umask of the machine that builds the package.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL qvt qvt-sim)
set(CPACK_DEBIAN_QVT_PACKAGE_NAME qvt)
# The program icon is an SVG, drawn by Qt's SVG icon plugin: a plugin loaded at run time,
# so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_QVT_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_QVT-SIM_PACKAGE_NAME qvt-sim)
set(CPACK_DEBIAN_QVT-SIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_QVT_DESCRIPTION
    "desktop client that shares the ISDN line of a Quorvel server
QVT connects to a Quorvel server, the machine on a local network that owns
a dial-up ISDN line and shares it among its clients. It logs in, has the
server dial or hang up, adds or releases the second channel, and shows the
line's state, online time, rates, totals and incoming calls, with a small
mini display that stays on top while the line is up. It can hang up by
itself when the line idles.")
set(CPACK_COMPONENT_QVT-SIM_DESCRIPTION
    "QVP3 server simulator for demos and tests of qvt
qvp3-sim plays a Quorvel server on a loopback address: it answers logins,
dials and hangs up a simulated line, sends traffic and call reports, and
can inject faults into the stream, so that qvt can be shown and tested
without a server or an ISDN line.")

include(CPack)
