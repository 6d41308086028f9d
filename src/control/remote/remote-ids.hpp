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

// The settings' choices by id ("mkv", …, "match_obs"; "scene_or_source", …).
const char *fileTypeId(FileType type);
std::optional<FileType> fileTypeFromId(const QString &id);
const char *audioId(AudioMode mode);
std::optional<AudioMode> audioFromId(const QString &id);
// Every id of each, for the refusal that lists them.
extern const std::array<const char *, 11> fileTypeIds;
extern const std::array<const char *, 3> audioIds;
