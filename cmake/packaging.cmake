# SPDX-License-Identifier: GPL-2.0-or-later
# The two packages, made by CPack from this tree's install rules
# (scripts/package runs `cpack` in a release tree configured with /usr):
#  - DEB: tandrel_<version>_<arch>.deb for Debian testing, the system layout
#    (/usr/lib/<multiarch>/obs-plugins, /usr/share/obs/obs-plugins/tandrel),
#    Depends from dpkg-shlibdeps plus OBS Studio itself, the machine-readable
#    copyright and the Debian changelog;
#  - TGZ: tandrel-<version>-linux-<processor>.tar.gz, the per-user layout
#    (tandrel/bin/64bit, tandrel/data) to be extracted into
#    ~/.config/obs-studio/plugins, with the licence and a two-line note.
# cmake/package-contents.cmake picks the layout and adds those files for each.
set(TANDREL_PACKAGE_MAINTAINER "Tandrel contributors <contributors@tandrel.invalid>"
    CACHE STRING "Maintainer of the Debian package (name <address>)")

# Values reach CPack's configuration as they are written here, quotes too.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME tandrel)
set(CPACK_PACKAGE_VENDOR "Tandrel contributors")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OBS Studio dock recording scenes and sources to files of their own")
# Lines as the control file shows them: CPack indents but does not wrap.
set(CPACK_PACKAGE_DESCRIPTION
    "Tandrel is a plug-in for OBS Studio 32. It adds a dock in which you gather
scenes and sources and record each of them to a file of its own (\"ISO\"
recordings), alone or together with OBS's main recording. Every recording
uses OBS's own encoders and writers and is moved into the output folder
under the name its naming pattern promises, never replacing a file.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/COPYING")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_FILE_NAME "tandrel-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TANDREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# OBS loads the module: the libraries it links say nothing of the program.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "obs-studio (>= 32)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Read by CPack for each package; CPack passes on only CPACK_* variables.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/package-contents.cmake")
set(CPACK_TANDREL_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_TANDREL_EXTRAS_DIR "${PROJECT_BINARY_DIR}/package-extras")

include(CPack)
