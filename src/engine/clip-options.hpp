// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The choices a clip is started with. The settings persist them by these
// numbers in the scene collection, so the numbers never change.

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
