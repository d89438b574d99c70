# SPDX-License-Identifier: MIT
# cpack -G DEB: one Debian package with the libraries, headers, pkg-config
# and CMake files, the tool, its manual pages and completion. The runtime
# dependencies (libasound2, libsndfile1, libsoxr0, ...) are found by
# dpkg-shlibdeps from what the binaries link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane-morse)
set(CPACK_PACKAGE_VENDOR "Tolvane")
set(CPACK_PACKAGE_CONTACT "Tolvane Morse developers <morse@tolvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Morse code toolkit: send, record and decode Morse code")
set(CPACK_PACKAGE_DESCRIPTION "Shared libraries with a plain C interface that key text into Morse WAV
files, record the microphone as a keying trace and decode Morse audio in noise, fading
and hand keying, and the tolvane-morse command over them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
# A shlibs file, and the ldconfig trigger that comes with it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The binaries go in stripped; their debugging symbols in a package of
# their own (tolvane-morse-dbgsym, a .ddeb), found by build id.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
include(CPack)
