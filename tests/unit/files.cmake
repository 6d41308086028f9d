# SPDX-License-Identifier: GPL-2.0-or-later
# Unit tests of naming patterns, folder checks and reservation, and the take
# timeline, against the file layer's library alone.
tandrel_unit_test(test-naming-pattern LIBRARY tandrel-files)
# The table of file types, and the README's table, which must agree with it.
tandrel_unit_test(test-file-types LIBRARY tandrel-files)
target_compile_definitions(test-file-types PRIVATE TANDREL_README="${PROJECT_SOURCE_DIR}/README.md")
tandrel_unit_test(test-output-folder LIBRARY tandrel-files)
tandrel_unit_test(test-path-reservation LIBRARY tandrel-files)
tandrel_unit_test(test-take-timeline LIBRARY tandrel-files)
# The start timecode given to finished MP4/MOV files, on files ffmpeg makes.
tandrel_unit_test(test-start-timecode LIBRARY tandrel-files)

# A second process that holds a lock marker, for the reservation tests.
add_executable(tandrel-lock-holder lock-holder.cpp)
target_link_libraries(tandrel-lock-holder PRIVATE tandrel-files)
add_dependencies(test-path-reservation tandrel-lock-holder)
target_compile_definitions(test-path-reservation PRIVATE TANDREL_LOCK_HOLDER="$<TARGET_FILE:tandrel-lock-holder>")

# Recovery of takes an OBS left unfinished: fixture working folders with real
# media made by ffmpeg, and lock markers of live and killed processes.
tandrel_unit_test(test-take-recovery LIBRARY tandrel-files)
add_dependencies(test-take-recovery tandrel-lock-holder)
target_compile_definitions(test-take-recovery PRIVATE TANDREL_LOCK_HOLDER="$<TARGET_FILE:tandrel-lock-holder>")

# The recovery in a process of its own: run as another user, with few file
# descriptors, or under strace to be killed between two renames.
add_executable(tandrel-recovery-runner recovery-runner.cpp)
target_link_libraries(tandrel-recovery-runner PRIVATE tandrel-files)
add_dependencies(test-take-recovery tandrel-recovery-runner)
target_compile_definitions(test-take-recovery PRIVATE TANDREL_RECOVERY_RUNNER="$<TARGET_FILE:tandrel-recovery-runner>")

# A FUSE file system whose reads fail with EIO, for the read-error case.
add_executable(tandrel-eio-fs eio-fs.cpp)
add_dependencies(test-take-recovery tandrel-eio-fs)
target_compile_definitions(test-take-recovery PRIVATE TANDREL_EIO_FS="$<TARGET_FILE:tandrel-eio-fs>")
