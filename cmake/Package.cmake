# The Debian package: `cpack -G DEB` in the build folder makes lanzhou_<version>_<arch>.deb from
# everything the build installs, so a program that gains an install rule comes along by itself.
include(GNUInstallDirs)

set(LANZHOU_PACKAGE_MAINTAINER "The lanzhou developers <lanzhou@example.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

# Debian wants the copyright and a compressed changelog in /usr/share/doc/<package>.
string(TIMESTAMP LANZHOU_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${LANZHOU_GZIP} -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
    VERBATIM)
add_custom_target(lanzhou_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME lanzhou)
set(CPACK_PACKAGE_VENDOR "The lanzhou developers")
set(CPACK_PACKAGE_CONTACT "${LANZHOU_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyword research by related searches, level by level")
# Lines of at most 80 characters, as the package tools show them.
set(CPACK_PACKAGE_DESCRIPTION [[Type seed keywords into one of twenty categories and start a crawl:
lanzhou asks a web search service for each seed's result page, collects the
keywords of its related-searches block and repeats on the keywords just found,
level after level, up to the chosen depth. Two refinements keep only the
results that contain a seed and drop repeated results. All data is kept in
GBK text files.

The package holds the Qt window program, the command-line program when it is
built, and a stand-in search service for trying the crawl offline.]])
set(CPACK_PACKAGE_INSTALL_DIRECTORY lanzhou)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LANZHOU_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from dpkg-shlibdeps; the font is the one the window maps its Song-style face to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming")
# Files under /usr/share are root's and world-readable whatever the build folder's umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
