// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "files/naming-pattern.hpp"

#include <QString>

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

// What one clip is started with, besides the source it records. The
// controller fills it in from the run's settings; the engine starts the clip
// from it whole.
struct ClipRequest {
	QString outputFolder;
	QString pattern;
	NamingContext context;
	AudioMode audio = AudioMode::SceneOrSourceAudio;
	EncoderChoice encoder = EncoderChoice::MatchObsRecording;
	FileType fileType = FileType::MatchObs;
};
