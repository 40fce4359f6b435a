# The Debian package, made by CPack from a configured build tree:
#   cpack -G DEB --config build/default/CPackConfig.cmake   (scripts/package.sh)
# It holds what `cmake --install` installs (the stripped program, the desktop
# entry, the icons, the metainfo and the manual page) plus the two files
# Debian asks of every package, the copyright and the changelog, which an
# ordinary install leaves out.

set(VIMO_PACKAGE_MAINTAINER "The VIMO developers <developers@vimo.org>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")
# The release the metainfo and the changelog describe.
set(VIMO_RELEASE_YEAR 2026)
set(VIMO_RELEASE_DATE_RFC2822 "Tue, 22 Dec 2026 00:00:00 +0000")

set(_vimo_deb_doc "${PROJECT_BINARY_DIR}/debian-doc")
configure_file(${PROJECT_SOURCE_DIR}/data/debian/copyright.in ${_vimo_deb_doc}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${_vimo_deb_doc}/changelog @ONLY)
# -n keeps the build time out of the gzip header, so rebuilding gives the
# same bytes.
add_custom_command(OUTPUT ${_vimo_deb_doc}/changelog.gz
                   COMMAND ${GZIP} -9nc changelog > changelog.gz
                   DEPENDS ${_vimo_deb_doc}/changelog
                   WORKING_DIRECTORY ${_vimo_deb_doc}
                   VERBATIM)
add_custom_target(vimo_debian_changelog ALL DEPENDS ${_vimo_deb_doc}/changelog.gz)
install(FILES ${_vimo_deb_doc}/copyright ${_vimo_deb_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vimo)
set(CPACK_PACKAGE_VENDOR "The VIMO developers")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "VIMO designs active low-pass filters built from cascaded second-order\n"
    "Sallen-Key stages with two equal capacitors and a gain of 2. Choose a\n"
    "Bessel, Butterworth or Chebyshev response and the order, type the corner\n"
    "frequency and one capacitor per stage, and read the two series resistors\n"
    "and the feedback resistor of every stage.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
# Directories the package creates get the usual 0755 whatever the umask of
# the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# One package from both components: the files of `cmake --install` and the
# Debian documents.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VIMO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries follow from the program's own links (dpkg-shlibdeps); the
# window asks for Liberation Sans by name, which no library pulls in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
