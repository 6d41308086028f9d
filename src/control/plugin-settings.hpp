// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "files/naming-pattern.hpp"

#include <QString>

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

// Everything the settings page edits, as one value: the page fills it, the
// recordings read it, and the scene collection stores it.
struct PluginSettings {
	QString folder;
	QString pattern;
	bool follow = true;
	bool previews = true;
	bool meters = true;
	// 0 (compact) to 2 (large).
	int cardSize = 0;
	AudioMode audio = AudioMode::SceneOrSourceAudio;
	EncoderChoice encoder = EncoderChoice::MatchObsRecording;
	FileType fileType = FileType::MatchObs;

	bool operator==(const PluginSettings &other) const
	{
		return folder == other.folder && pattern == other.pattern && follow == other.follow &&
		       previews == other.previews && meters == other.meters && cardSize == other.cardSize &&
		       audio == other.audio && encoder == other.encoder && fileType == other.fileType;
	}
	bool operator!=(const PluginSettings &other) const { return !(*this == other); }
};
