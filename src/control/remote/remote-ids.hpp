// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/plugin-settings.hpp"
#include "control/run-state.hpp"
#include "control/target-state.hpp"

#include <QString>

#include <array>
#include <optional>

// The fixed ids scripts compare against, whatever language OBS shows.

// "idle", "recording", "paused" or "finishing".
const char *runId(RunPhase phase, bool paused);
// A card's state: "selected", "starting", "recording", … "needs_attention".
const char *stateId(TargetState state);

// The audio choices by id ("scene_or_source", "silent", "obs_track_1"); the
// file types' ids are in their table (files/file-types.hpp).
const char *audioId(AudioMode mode);
std::optional<AudioMode> audioFromId(const QString &id);
// Every audio id, for the refusal that lists them.
extern const std::array<const char *, 3> audioIds;

// The audio tracks a card may give its files, by id ("scene_or_source",
// "obs_track_1" to "obs_track_6"), indexed by the track's number: 0 the
// card's own sound, then OBS's tracks.
extern const std::array<const char *, maxAudioTracks + 1> trackIds;
AudioTrackChoice trackFromIndex(int index);
