// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "recording-target.hpp"

#include <QString>

#include <cstdint>

// The state a dashboard card shows for its target. Behaviour follows these
// values, never the text shown for them, which depends on the language.
enum class TargetState {
	Selected,
	Starting,
	Recording,
	NoNewVideo,
	Paused,
	Finishing,
	Restarting,
	Waiting,
	Saved,
	Stopped,
	NeedsAttention,
};

// What a dashboard entry's card shows for its target: its state and the
// detail under it, derived afresh on every refresh from the record and the
// run; never stored.
struct ShownState {
	TargetState state = TargetState::Selected;
	QString detail;
};

// `target` may be null (no record). The rules apply in order; the first that
// matches decides.
ShownState deriveTargetState(const RecordingTarget *target, bool selected, bool recording, bool paused, int64_t now);
