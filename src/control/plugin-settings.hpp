// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "engine/clip-options.hpp"
#include "files/naming-pattern.hpp"

#include <QString>

// Value sets of the persisted settings; their numbers are what the scene
// collection stores, so they never change. The encoder and audio choices
// are the engine's own (engine/clip-options.hpp).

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
	// A take leaves an OpenTimelineIO file and an EDL beside its files.
	bool timeline = true;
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
		       timeline == other.timeline && previews == other.previews && meters == other.meters &&
		       cardSize == other.cardSize && audio == other.audio && encoder == other.encoder &&
		       fileType == other.fileType;
	}
	bool operator!=(const PluginSettings &other) const { return !(*this == other); }
};
