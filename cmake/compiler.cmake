# SPDX-License-Identifier: GPL-2.0-or-later
# Language level, warnings and optional sanitizers for every target of the tree.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
                    -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2)
# Qt's keywords (signals, slots, emit) stay out of the way of libobs' own:
# Q_SIGNALS and Q_EMIT say the same.
add_compile_definitions(QT_NO_KEYWORDS)

if(TANDREL_SANITIZERS)
  string(REPLACE "," ";" _sanitizers "${TANDREL_SANITIZERS}")
  foreach(_sanitizer IN LISTS _sanitizers)
    add_compile_options(-fsanitize=${_sanitizer})
    add_link_options(-fsanitize=${_sanitizer})
  endforeach()
  add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # What the sanitizers advise, and half the compile time of -O2 -g: their
  # reports keep file and line.
  add_compile_options(-O1 -g1)
endif()

# The sources of one target share the same heavy headers (Qt, libobs), so a
# target of many sources compiles them in batches, each parsed as one unit:
# half the compile time. TANDREL_UNITY_BUILD=OFF compiles file by file.
option(TANDREL_UNITY_BUILD "Compile the sources of multi-file targets in batches" ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
function(tandrel_unity_build)
  set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ${TANDREL_UNITY_BUILD})
endfunction()
