# SPDX-License-Identifier: GPL-2.0-or-later
# The locale check, run as a test: every key the sources use exists in the
# English locale file, and the file holds no key that nothing uses.
#
# usage: cmake -DSOURCES=<folder> -DINI=<en-US.ini> -P check-locale-keys.cmake
#
# A key counts as used where a .cpp or .hpp file under SOURCES passes it as
# a string literal to moduleText( or textKey( (src/text/module-text.hpp);
# keys in // comments do not count.
cmake_minimum_required(VERSION 3.25)

foreach(_required SOURCES INI)
  if(NOT DEFINED ${_required})
    message(FATAL_ERROR "check-locale-keys: -D${_required}= is required")
  endif()
endforeach()

get_filename_component(SOURCES "${SOURCES}" ABSOLUTE)

# One list item per line. CMake's lists also split at ";", join items across
# an unmatched "[" and after a trailing backslash; none of those occur in a
# key, so they are set aside first.
function(_split_lines content out)
  string(ASCII 1 _aside)
  string(REGEX REPLACE "[][;\\]" "${_aside}" content "${content}")
  string(REPLACE "\n" ";" content "${content}")
  set(${out} "${content}" PARENT_SCOPE)
endfunction()

file(READ "${INI}" _ini)
_split_lines("${_ini}" _ini_lines)
set(_defined "")
foreach(_line IN LISTS _ini_lines)
  if(_line MATCHES "^([A-Za-z0-9.]+)=")
    list(APPEND _defined "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(_problems "")
set(_used "")
file(GLOB_RECURSE _files "${SOURCES}/*.cpp" "${SOURCES}/*.hpp")
list(SORT _files)
foreach(_file IN LISTS _files)
  file(READ "${_file}" _source)
  _split_lines("${_source}" _source_lines)
  set(_number 0)
  foreach(_line IN LISTS _source_lines)
    math(EXPR _number "${_number} + 1")
    string(REGEX REPLACE "//.*" "" _code "${_line}")
    string(REGEX MATCHALL "(moduleText|textKey)\\([ \t]*\"[^\"]*\"" _calls "${_code}")
    foreach(_call IN LISTS _calls)
      string(REGEX REPLACE "^[A-Za-z]+\\([ \t]*\"(.*)\"$" "\\1" _key "${_call}")
      file(RELATIVE_PATH _where "${SOURCES}" "${_file}")
      if(NOT _key MATCHES "^[A-Za-z0-9.]+$")
        list(APPEND _problems "Malformed locale key: \"${_key}\" (${_where}:${_number})")
      elseif(NOT _key IN_LIST _defined)
        list(APPEND _problems "Unknown locale key: ${_key} (${_where}:${_number})")
      endif()
      list(APPEND _used "${_key}")
    endforeach()
  endforeach()
endforeach()

foreach(_key IN LISTS _defined)
  if(NOT _key IN_LIST _used)
    list(APPEND _problems "Unused locale key: ${_key} (${INI})")
  endif()
endforeach()

if(_problems)
  list(JOIN _problems "\n" _report)
  message(FATAL_ERROR "${_report}")
endif()
list(LENGTH _defined _count)
message(STATUS "All ${_count} locale keys are defined and used.")
