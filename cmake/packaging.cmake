# Installing the X11 saver and packaging it as a .deb (included from src/host/x11).
#
# `cmake --install` puts `zibel` in bin/ for running by hand, and a second copy where
# xscreensaver looks for its savers (it runs them by name from that directory), with the
# config file that names and describes it in xscreensaver's settings. The directories are
# Debian's under the /usr prefix that the .deb uses; both are cache variables for other layouts.
include(GNUInstallDirs)

set(ZIBEL_XSCREENSAVER_HACKDIR "${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver" CACHE STRING
    "Where xscreensaver finds its savers, relative to the install prefix")
set(ZIBEL_XSCREENSAVER_CONFIGDIR "${CMAKE_INSTALL_DATADIR}/xscreensaver/config" CACHE STRING
    "Where xscreensaver finds the savers' config files, relative to the install prefix")
set(ZIBEL_PACKAGE_MAINTAINER "Zibel developers <zibel@example.org>" CACHE STRING
    "Maintainer field of the .deb")

install(TARGETS zibel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zibel RUNTIME DESTINATION ${ZIBEL_XSCREENSAVER_HACKDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/zibel.xml
        DESTINATION ${ZIBEL_XSCREENSAVER_CONFIGDIR})

# `cpack -G DEB` in the build tree makes zibel_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zibel)
set(CPACK_PACKAGE_VERSION ${CMAKE_PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen saver: a turning ring of colour dots with a short trail")
set(CPACK_PACKAGE_DESCRIPTION "\
A ring of five thick dots turns about the centre of the screen, ever faster,
its radius swinging and wobbling, in colours that drift, and a short trail
follows it. Runs full screen on its own (a click ends it), on X11 or as
a native Wayland client, or as an xscreensaver saver.")
set(CPACK_PACKAGE_CONTACT "${ZIBEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZIBEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies (libc6, libx11-6, libwayland-client0, libwayland-cursor0) are read
# off the binary by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xscreensaver)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
