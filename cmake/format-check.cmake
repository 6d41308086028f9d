# SPDX-License-Identifier: GPL-2.0-or-later
# Every C++ file follows the project's clang-format style; checked as a test.
# The version the build root pins (env/forky-packages.txt): another one formats
# differently.
find_program(CLANG_FORMAT clang-format-21 REQUIRED)
file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/*.cpp" "${PROJECT_SOURCE_DIR}/src/*.hpp"
     "${PROJECT_SOURCE_DIR}/tests/*.cpp" "${PROJECT_SOURCE_DIR}/tests/*.hpp" "${PROJECT_SOURCE_DIR}/bench/*.cpp"
     "${PROJECT_SOURCE_DIR}/bench/*.hpp")
add_test(NAME style.clang-format COMMAND ${CLANG_FORMAT} --dry-run --Werror ${_sources})
set_tests_properties(style.clang-format PROPERTIES LABELS style)
