# SPDX-License-Identifier: GPL-2.0-or-later
# The sanitizer builds are separate trees of the same sources. Listing them in
# TANDREL_EXTRA_TEST_TREES makes this tree's CTest run their tests too, so the
# whole suite is one CTest invocation.
set(TANDREL_EXTRA_TEST_TREES "" CACHE STRING "Build trees whose tests this tree's CTest also runs")

set(_include "${CMAKE_BINARY_DIR}/extra-test-trees.cmake")
set(_content "")
foreach(_tree IN LISTS TANDREL_EXTRA_TEST_TREES)
  get_filename_component(_tree "${_tree}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  string(APPEND _content "subdirs(\"${_tree}\")\n")
endforeach()
file(WRITE "${_include}" "${_content}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
