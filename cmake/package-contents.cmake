# SPDX-License-Identifier: GPL-2.0-or-later
# Read by CPack before it makes each package (CPACK_PROJECT_CONFIG_FILE):
# picks the install layout of that package (cmake/install.cmake reads
# TANDREL_INSTALL_LAYOUT from the environment when installing) and stages
# the files that belong to that package alone.

# A source package brings its own files.
if(NOT CPACK_INSTALL_CMAKE_PROJECTS)
  return()
endif()

set(_extras "${CPACK_TANDREL_EXTRAS_DIR}/${CPACK_GENERATOR}")
file(REMOVE_RECURSE "${_extras}")

if(CPACK_GENERATOR STREQUAL "DEB")
  set(ENV{TANDREL_INSTALL_LAYOUT} system)
  # A version without its changelog entry would ship a changelog that lies.
  file(STRINGS "${CPACK_TANDREL_SOURCE_DIR}/packaging/debian/changelog" _top LIMIT_COUNT 1)
  string(REGEX MATCH "^${CPACK_PACKAGE_NAME} \\(([^)]+)\\)" _ "${_top}")
  if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "packaging/debian/changelog starts with version \"${CMAKE_MATCH_1}\", "
                        "the package is ${CPACK_PACKAGE_VERSION}: add an entry for it")
  endif()
  # Its debug information goes into the -dbgsym package, which CPack makes
  # only from unstripped files; it strips the module of the package itself.
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(_doc "${_extras}/usr/share/doc/${CPACK_PACKAGE_NAME}")
  file(MAKE_DIRECTORY "${_doc}")
  file(COPY_FILE "${CPACK_TANDREL_SOURCE_DIR}/packaging/debian/copyright" "${_doc}/copyright")
  # Debian policy: maximum compression, without the name and time stamp that
  # would make two builds of the same changelog differ.
  execute_process(COMMAND gzip -9n -c "${CPACK_TANDREL_SOURCE_DIR}/packaging/debian/changelog"
                  OUTPUT_FILE "${_doc}/changelog.Debian.gz" RESULT_VARIABLE _gzip)
  if(NOT _gzip EQUAL 0)
    message(FATAL_ERROR "gzip of the Debian changelog failed: ${_gzip}")
  endif()
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  set(ENV{TANDREL_INSTALL_LAYOUT} user)
  # CMake before 3.26 names a whole-project archive after the package only.
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_ARCHIVE_FILE_NAME}")
  # Inside the folder the archive holds, so that removing the folder removes
  # every file the archive brought.
  set(_folder "${_extras}/tandrel")
  set(_plugins "~/.config/obs-studio/plugins")
  file(MAKE_DIRECTORY "${_folder}")
  file(COPY_FILE "${CPACK_RESOURCE_FILE_LICENSE}" "${_folder}/COPYING")
  file(WRITE "${_folder}/INSTALL.txt"
       "To install Tandrel ${CPACK_PACKAGE_VERSION} for your user, run `mkdir -p ${_plugins} && tar -xzf "
       "${CPACK_ARCHIVE_FILE_NAME}.tar.gz -C ${_plugins}` and restart OBS Studio (Docks > Tandrel).\n"
       "To remove it, quit OBS Studio and run `rm -rf ${_plugins}/tandrel`.\n")
else()
  message(FATAL_ERROR "Tandrel has no package layout for the CPack generator ${CPACK_GENERATOR}")
endif()

set(CPACK_INSTALLED_DIRECTORIES "${_extras};.")
