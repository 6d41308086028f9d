// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "recording-target.hpp"

#include <QString>

#include <cstdint>

// What a dashboard entry's card says about its target, derived afresh on
// every refresh from the record and the run; never stored.
struct TargetState {
	QString state;
	QString detail;
};

// `target` may be null (no record). The rules apply in order; the first that
// matches decides.
TargetState deriveTargetState(const RecordingTarget *target, bool selected, bool recording, bool paused, int64_t now);
