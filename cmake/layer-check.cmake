# SPDX-License-Identifier: GPL-2.0-or-later
# `cmake --build <tree> --target check-layers` lists every include that goes
# against the direction files <- engine <- control <- ui, indicators <- plugin
# and every Qt Widgets header below the user interface. The recording
# controller still lives in the dock widget, so the list is not empty yet;
# once it is, this check joins the test suite.
get_target_property(_widgets_includes Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
set(_widgets_headers "")
foreach(_dir IN LISTS _widgets_includes)
  if(_dir MATCHES "QtWidgets$")
    set(_widgets_headers "${_dir}")
  endif()
endforeach()
add_custom_target(
  check-layers
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DWIDGETS_HEADERS=${_widgets_headers} -P
          ${PROJECT_SOURCE_DIR}/tests/layers/check-layers.cmake
  COMMENT "Checking the direction of includes between the layers"
  VERBATIM)
