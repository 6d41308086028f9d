// SPDX-License-Identifier: GPL-2.0-or-later
#include "remote-ids.hpp"

// Indexed by the values they name, which the scene collection stores and
// which therefore never change.
const std::array<const char *, 3> audioIds = {"scene_or_source", "silent", "obs_track_1"};

// The names AudioTrackChoice saves them by.
const std::array<const char *, maxAudioTracks + 1> trackIds = {AudioTrackChoice::ownSoundName,
							       "obs_track_1",
							       "obs_track_2",
							       "obs_track_3",
							       "obs_track_4",
							       "obs_track_5",
							       "obs_track_6"};

namespace {

// The position of the match becomes the enum value, so "silent", second in audioIds, gives
// Value(1); an array's order must therefore follow its enum's numbers. The comparison is
// case-sensitive, and an id not listed gives nullopt.
template <typename Value, size_t count>
std::optional<Value> fromId(const std::array<const char *, count> &ids, const QString &id)
{
	for (size_t i = 0; i < ids.size(); i++) {
		if (id == QLatin1String(ids[i]))
			return Value(i);
	}
	return std::nullopt;
}

} // namespace

// `paused` counts only while recording: a run that is paused and then finishing reads "finishing".
const char *runId(RunPhase phase, bool paused)
{
	switch (phase) {
	case RunPhase::Finishing:
		return "finishing";
	case RunPhase::Recording:
		return paused ? "paused" : "recording";
	case RunPhase::Idle:
		break;
	}
	return "idle";
}

const char *stateId(TargetState state)
{
	switch (state) {
	case TargetState::Selected:
		return "selected";
	case TargetState::Starting:
		return "starting";
	case TargetState::Recording:
		return "recording";
	case TargetState::NoNewVideo:
		return "no_new_video";
	case TargetState::Paused:
		return "paused";
	case TargetState::Finishing:
		return "finishing";
	case TargetState::Restarting:
		return "restarting";
	case TargetState::Waiting:
		return "waiting";
	case TargetState::Saved:
		return "saved";
	case TargetState::Stopped:
		return "stopped";
	case TargetState::NeedsAttention:
		// Leaves the switch for the return below, which also answers for a value outside the enum.
		break;
	}
	return "needs_attention";
}

const char *audioId(AudioMode mode)
{
	const auto index = size_t(mode);
	// A value past the table reads as "scene_or_source"; a negative one turns huge in the cast to
	// size_t and ends there too.
	return index < audioIds.size() ? audioIds[index] : audioIds.front();
}

std::optional<AudioMode> audioFromId(const QString &id)
{
	return fromId<AudioMode>(audioIds, id);
}

// An index for which obsTrack yields no track falls back to the card's own sound, so callers get a
// usable choice for any number.
AudioTrackChoice trackFromIndex(int index)
{
	return AudioTrackChoice::obsTrack(index).value_or(AudioTrackChoice::ownSound());
}
