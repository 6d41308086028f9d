# SPDX-License-Identifier: GPL-2.0-or-later
# `cmake --build <tree> --target check-layers`, and the suite's unit.layers,
# list every include that goes against the direction
# files <- engine <- control <- ui, indicators <- plugin and every Qt Widgets
# header below the user interface, and fail when there is one. The check also
# runs on a small tree of faults, to show that it reports each kind.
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

add_test(NAME unit.layers COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DWIDGETS_HEADERS=${_widgets_headers}
                                  -P ${PROJECT_SOURCE_DIR}/tests/layers/check-layers.cmake)
add_test(NAME unit.layers-faults COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/layers/faults
                                         -DWIDGETS_HEADERS=${_widgets_headers} -P ${PROJECT_SOURCE_DIR}/tests/layers/check-layers.cmake)
set_tests_properties(unit.layers unit.layers-faults PROPERTIES LABELS unit TIMEOUT 120)
set_tests_properties(
  unit.layers-faults
  PROPERTIES
    PASS_REGULAR_EXPRESSION
    [[control/widget\.cpp: includes Qt Widgets below the user interface: #include <QPushButton>.*files/upward\.cpp: includes upwards: #include "engine/clip-recording\.hpp".*text/upward\.cpp: includes upwards: #include "files/file-types\.hpp".*the folders indicators and ui include each other]]
    FAIL_REGULAR_EXPRESSION "QLabel|recording-controller")
