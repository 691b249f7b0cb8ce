# The Debian package: `cpack -G DEB` in a build folder writes lumbrisca_<version>_<arch>.deb
# with everything `cmake --install` installs, under /usr. Its dependencies are worked out
# from the programs' shared libraries by dpkg-shlibdeps (package dpkg-dev).

set(CPACK_PACKAGE_NAME lumbrisca)
set(CPACK_PACKAGE_VENDOR "The Lumbrisca developers")
set(CPACK_PACKAGE_CONTACT "The Lumbrisca developers <${LUMBRISCA_CONTACT}>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small retouching tool: soften a picture with a brush")
# Debian shows the description as it is: lines of at most 79 characters.
set(CPACK_PACKAGE_DESCRIPTION "One window with a sample picture and two sliders, brush size and
strength. An outline of the brush follows the pointer; press and drag to
soften the picture under it. The sliders and quitting also work from the
keyboard. Comes with lumbrisca-replay, which plays a script of mouse events
into the window off screen and writes the resulting images.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LUMBRISCA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Qt opens a native window on a Wayland desktop (Debian's default session) only with its
# Wayland platform plugin; without it the program needs X (Xwayland) there. TIFF and WebP
# pictures open and save only with Qt's further image plugins. Qt's own buttons and file
# dialogs come in the user's language only with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-wayland, qt6-image-formats-plugins, qt6-translations-l10n")

set(CPACK_GENERATOR DEB)
include(CPack)
