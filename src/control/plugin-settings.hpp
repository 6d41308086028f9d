// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Value sets of the persisted settings; their numbers are what the scene
// collection stores, so they never change.

enum class EncoderChoice : int {
	SoftwareX264 = 1,
	NvencH264 = 2,
	MatchObsRecording = 3,
};

enum class AudioMode : int {
	SceneOrSourceAudio = 0,
	Silent = 1,
	ObsTrack1 = 2,
};

// How a run is begun.
enum class StartMode : int {
	IsoOnly = 0,
	WithObs = 1,
	FollowObs = 2,
};
