# SPDX-License-Identifier: GPL-2.0-or-later
# Where `cmake --install` and the packages put the module and its data.
#
# Two layouts, chosen when installing, from the prefix in force then (the
# configured CMAKE_INSTALL_PREFIX, or `cmake --install --prefix`):
#  - per-user, for a prefix that is OBS's per-user plug-in folder (a path
#    ending in obs-studio/plugins):
#      <prefix>/tandrel/bin/64bit/tandrel.so and <prefix>/tandrel/data/
#  - system, for any other prefix (/usr for a distribution), where OBS looks
#    for its own modules and their data:
#      <prefix>/<CMAKE_INSTALL_LIBDIR>/obs-plugins/tandrel.so (on Debian
#      lib/<multiarch>) and <prefix>/share/obs/obs-plugins/tandrel/
#
# Default: configured without a prefix, the prefix is the current user's
# plug-in folder ($XDG_CONFIG_HOME, else ~/.config, then obs-studio/plugins),
# so `cmake --install build` installs for that user only and
# `cmake --install build --prefix /usr`, as root, for every user.
# -DTANDREL_INSTALL_LAYOUT=user or system fixes the layout whatever the
# prefix; the same name in the environment of the install step overrides that
# (CPack sets it for each package: the archive holds the per-user layout, the
# Debian package the system one, both from one build).

if(NOT "$ENV{XDG_CONFIG_HOME}" STREQUAL "")
  set(_tandrel_user_plugins "$ENV{XDG_CONFIG_HOME}/obs-studio/plugins")
else()
  set(_tandrel_user_plugins "$ENV{HOME}/.config/obs-studio/plugins")
endif()
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "${_tandrel_user_plugins}"
      CACHE PATH "Install prefix: OBS's per-user plug-in folder, or a system prefix such as /usr" FORCE)
endif()

# GNUInstallDirs takes the library folder from the configured prefix (on
# Debian lib/<multiarch> for /usr only). A tree configured for a per-user
# folder can still be installed with --prefix /usr, so it gets the folder /usr
# would get.
if(CMAKE_INSTALL_PREFIX MATCHES "obs-studio/plugins/?$")
  set(CMAKE_INSTALL_PREFIX /usr)
  include(GNUInstallDirs)
  unset(CMAKE_INSTALL_PREFIX)
else()
  include(GNUInstallDirs)
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_DATAROOTDIR}")
  message(FATAL_ERROR "CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_DATAROOTDIR must be relative to the prefix")
endif()

set(TANDREL_INSTALL_LAYOUT auto CACHE STRING "Install layout: auto (from the prefix when installing), user or system")
set_property(CACHE TANDREL_INSTALL_LAYOUT PROPERTY STRINGS auto user system)
if(NOT TANDREL_INSTALL_LAYOUT MATCHES "^(auto|user|system)$")
  message(FATAL_ERROR "TANDREL_INSTALL_LAYOUT is \"${TANDREL_INSTALL_LAYOUT}\"; use auto, user or system")
endif()

# Runs first in the install step: the rules below install into the folders
# it picks, so one build tree serves both layouts.
string(CONFIGURE [[
set(_tandrel_layout "$ENV{TANDREL_INSTALL_LAYOUT}")
if(_tandrel_layout STREQUAL "")
  set(_tandrel_layout "@TANDREL_INSTALL_LAYOUT@")
endif()
if(_tandrel_layout STREQUAL "auto")
  if(CMAKE_INSTALL_PREFIX MATCHES "obs-studio/plugins/?$")
    set(_tandrel_layout user)
  else()
    set(_tandrel_layout system)
  endif()
endif()
if(_tandrel_layout STREQUAL "user")
  set(_tandrel_module_dir "tandrel/bin/64bit")
  set(_tandrel_data_dir "tandrel/data")
elseif(_tandrel_layout STREQUAL "system")
  set(_tandrel_module_dir "@CMAKE_INSTALL_LIBDIR@/obs-plugins")
  set(_tandrel_data_dir "@CMAKE_INSTALL_DATAROOTDIR@/obs/obs-plugins/tandrel")
else()
  message(FATAL_ERROR "TANDREL_INSTALL_LAYOUT is \"${_tandrel_layout}\"; use auto, user or system")
endif()
message(STATUS "Tandrel: ${_tandrel_layout} layout in ${CMAKE_INSTALL_PREFIX}")
]] _tandrel_pick_layout @ONLY)
install(CODE "${_tandrel_pick_layout}")

# OBS 32.2's plug-in manager lists a module by the display name, id and
# version of manifest.json in its data folder. The display name replaces
# obs_module_name() wherever OBS shows the module, so both say "Tandrel"; the
# version is the project's.
configure_file("${PROJECT_SOURCE_DIR}/cmake/manifest.json.in" "${PROJECT_BINARY_DIR}/manifest.json" @ONLY)

# Escaped: the install step reads the folders the code above picked.
install(TARGETS tandrel LIBRARY DESTINATION "\${_tandrel_module_dir}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/data/" DESTINATION "\${_tandrel_data_dir}")
install(FILES "${PROJECT_BINARY_DIR}/manifest.json" DESTINATION "\${_tandrel_data_dir}")
