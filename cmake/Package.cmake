# The Debian package: what `cmake --install` puts under /usr, built by `cpack` (scripts/package runs
# it on a Release build). Depends: the shared libraries that the program links (found by
# dpkg-shlibdeps), and what it needs at run time without linking it: the GStreamer plugins that play
# Twitch's H.264/AAC streams in the web engine, the fonts of the panel's Traditional Chinese texts and
# emoji, and the TLS roots. The package has no maintainer scripts: the user's settings and sign-in live
# in the user's own folders, and neither removing nor purging the package touches them. Building it
# needs what scripts/install-deps installs (scripts/package runs it): among them gettext, whose msgfmt
# builds the English catalogue into the program, so that the package needs no catalogue file.
set(LUMBRAKE_PACKAGE_MAINTAINER "Lumbrake maintainers <maintainers@lumbrake.example>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumbrake)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Lumbrake")
set(CPACK_PACKAGE_CONTACT "${LUMBRAKE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Earns Twitch drops while you do other things")
# Debian's long description, below the summary (CPack indents its lines).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lumbrake keeps a hidden browser window signed in to twitch.tv, sends it to
live drops-enabled channels of the games you choose, keeps the stream playing
and claims drops and channel points. A small control panel shows the drops'
progress and a running log; a tray icon brings the panel back and quits.
It can start when you log in. It speaks Traditional Chinese and English.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMBRAKE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav, fonts-noto-cjk, fonts-noto-color-emoji, ca-certificates")
# lumbrake_<version>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
# Installed with DESTDIR and the prefix /usr, so that the desktop entry's Exec names /usr/bin/lumbrake
# (cmake/InstallDesktopEntry.cmake writes the prefix being installed to).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
