// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

// bench-controller steers bench-syscall-tracer with writes to descriptor -1
// (calls that cannot succeed, touch nothing and stand out) whose byte count
// is a marker: the base plus a tally number from 1 to 254 counts the calls
// that follow into that tally, the base alone counts nothing until the next
// marker, and the end marker lets the thread go.
constexpr uint64_t syscallMarkerBase = 0x74616e6400;
constexpr uint64_t syscallMarkerEnd = syscallMarkerBase + 0xff;
constexpr int syscallTallies = 254;
