// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "bench-meters.hpp"
#include "control/plugin-settings.hpp"
#include "engine/encoder-settings.hpp"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class RecordingController;
struct obs_source;
typedef struct obs_source obs_source_t;

struct BenchClipResult {
	QString status;
	QString filePath;
	bool attention = false;
	int64_t recordedSeconds = 0;
};

// From the stop requests until the finalisation pass had nothing pending.
struct StopReport {
	MeterWindow window;
	int passes = 0;
	// Time spent inside the finalisation passes themselves, apart from the
	// wait for OBS's outputs to stop.
	double finalisationSeconds = 0;
	std::vector<BenchClipResult> clips;
	// Per clip, seconds from the stop requests until its output reported its
	// stop (libobs's part), and from then until its file step ended
	// (Tandrel's); negative when not seen.
	std::vector<double> outputStopSeconds;
	std::vector<double> afterOutputStopSeconds;
};

// Clips of the plug-in's engine (x264, AAC, MKV), kept in the controller's
// target table so that they stop and are finalised the way the controller
// does it. The targets are keyed by a name of their own, so one source can
// feed several.
class EngineClips {
public:
	// `profile`, when given, is the OBS profile the clips match
	// ("Match OBS recording"); otherwise they record with the x264 choice.
	EngineClips(RecordingController &controller, const QString &folder, AudioMode audioMode,
		    const ProfileEncoderSettings *profile = nullptr);
	~EngineClips();
	EngineClips(const EngineClips &) = delete;
	EngineClips &operator=(const EngineClips &) = delete;

	// The tracks the clips started from now on record; none follows the
	// audio mode.
	void setAudioTracks(std::vector<AudioTrackChoice> tracks) { audioTracks = std::move(tracks); }
	// `label` is the file's base name.
	bool start(obs_source_t *source, const QString &label, QString *error);
	// Stops every clip and runs the finalisation passes until none is pending.
	StopReport stopAll();
	uint64_t skippedFrames() const;
	size_t size() const { return keys.size(); }

private:
	void noteStopMoments(double seconds, StopReport &report) const;

	RecordingController &controller;
	QString folder;
	AudioMode audioMode;
	std::vector<AudioTrackChoice> audioTracks;
	const ProfileEncoderSettings *profile;
	QStringList keys;
	int started = 0;
};
