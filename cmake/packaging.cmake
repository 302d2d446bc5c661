# Installing the saver (included from src/host/linux); packaging/debian/make-deb turns what
# this installs under /usr into the .deb.
#
# `cmake --install` puts `zibel` in bin/ for running by hand, and a second copy where
# xscreensaver looks for its savers (it runs them by name from that directory), with the
# config file that names and describes it in xscreensaver's settings, and the theme file that
# lists it in MATE's and Xfce's screen-saver settings. The directories are Debian's under the
# /usr prefix that the .deb uses; both are cache variables for other layouts.
include(GNUInstallDirs)

set(ZIBEL_XSCREENSAVER_HACKDIR "${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver" CACHE STRING
    "Where xscreensaver finds its savers, relative to the install prefix")
set(ZIBEL_XSCREENSAVER_CONFIGDIR "${CMAKE_INSTALL_DATADIR}/xscreensaver/config" CACHE STRING
    "Where xscreensaver finds the savers' config files, relative to the install prefix")

install(TARGETS zibel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zibel RUNTIME DESTINATION ${ZIBEL_XSCREENSAVER_HACKDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/zibel.xml
        DESTINATION ${ZIBEL_XSCREENSAVER_CONFIGDIR})
# The theme file names the saver by its full installed path, which is known only once the
# prefix is (make-deb gives it to `cmake --install`), so it is written at install time.
install(CODE "
  set(saver \"${ZIBEL_XSCREENSAVER_HACKDIR}/zibel\")
  cmake_path(ABSOLUTE_PATH saver BASE_DIRECTORY \"\${CMAKE_INSTALL_PREFIX}\" NORMALIZE)
  configure_file(\"${PROJECT_SOURCE_DIR}/resources/linux/zibel.desktop.in\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/zibel.desktop\" @ONLY)
  file(INSTALL \"${CMAKE_CURRENT_BINARY_DIR}/zibel.desktop\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/screensavers\")
")
install(FILES ${PROJECT_SOURCE_DIR}/docs/zibel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# zibel-idle (src/idle) where it is built: beside zibel, with its manual page and its systemd user
# unit, where systemd looks for the units of every user.
set(ZIBEL_SYSTEMD_USER_UNITDIR "lib/systemd/user" CACHE STRING
    "Where systemd finds user units, relative to the install prefix")
function(zibel_install_idle target)
  include(GNUInstallDirs)  # its directories, in the caller's folder too
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/zibel-idle.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/zibel-idle.service DESTINATION ${ZIBEL_SYSTEMD_USER_UNITDIR})
endfunction()
