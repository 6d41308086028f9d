# SPDX-License-Identifier: GPL-2.0-or-later
# Two install layouts:
#  - TANDREL_USER_INSTALL=ON (default): OBS's per-user plug-in folder,
#    <prefix>/plugins/tandrel/bin/64bit/tandrel.so with the prefix defaulting to
#    ~/.config/obs-studio (the layout OBS Studio scans for each user).
#  - TANDREL_USER_INSTALL=OFF: the system plug-in folder next to libobs'
#    own modules, <prefix>/lib/<multiarch>/obs-plugins/tandrel.so.
include(GNUInstallDirs)

option(TANDREL_USER_INSTALL "Install into OBS's per-user plug-in folder" ON)

if(TANDREL_USER_INSTALL)
  if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.config/obs-studio" CACHE PATH "Install prefix" FORCE)
  endif()
  install(TARGETS tandrel LIBRARY DESTINATION plugins/tandrel/bin/64bit)
else()
  install(TARGETS tandrel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/obs-plugins)
endif()
