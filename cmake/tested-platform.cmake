# SPDX-License-Identifier: GPL-2.0-or-later
# The Compatibility tab claims only what the project's test suite runs
# against. A build configured through scripts/in-env is made in that
# environment, so it records its system and the libobs it builds against; any
# other build records nothing and the tab says so. The portable build is made
# in another root than the one its archive is tested in, and is told that
# one's system (TANDREL_TESTED_SYSTEM in the environment).
set(TANDREL_TESTED_SYSTEM "")
set(TANDREL_TESTED_OBS_VERSION "")
if("$ENV{TANDREL_TEST_ENVIRONMENT}" STREQUAL "1" AND NOT "$ENV{TANDREL_TESTED_SYSTEM}" STREQUAL "")
  set(TANDREL_TESTED_SYSTEM "$ENV{TANDREL_TESTED_SYSTEM}")
  set(TANDREL_TESTED_OBS_VERSION "${libobs_VERSION}")
elseif("$ENV{TANDREL_TEST_ENVIRONMENT}" STREQUAL "1")
  set(_system "${CMAKE_SYSTEM_NAME}")
  if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release _pretty REGEX "^PRETTY_NAME=")
    string(REGEX REPLACE "^PRETTY_NAME=\"?([^\"]*)\"?$" "\\1" _system "${_pretty}")
  endif()
  string(REPLACE "_" "-" _arch "${CMAKE_SYSTEM_PROCESSOR}")
  set(TANDREL_TESTED_SYSTEM "${_system} (${_arch})")
  set(TANDREL_TESTED_OBS_VERSION "${libobs_VERSION}")
endif()
