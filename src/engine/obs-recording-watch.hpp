// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "video-frame-span.hpp"

#include <obs.hpp>

#include <QString>

#include <cstdint>

// OBS's own recording as a take's timeline places it: its file and when its
// first and last video frames were rendered (steady clock, as the clips'
// frame times). `path` is empty when nothing was seen.
struct ObsRecordingSpan {
	QString path;
	int64_t firstFrameAt = 0;
	int64_t lastFrameAt = 0;
};

// Watches the video packets of OBS's recording output, as the clips watch
// their own, so that the main recording lands on the same clock. Attach it
// before the output starts (OBS's "recording starting"), so that the first
// frame is seen; its span stays readable after it is detached.
class ObsRecordingWatch {
public:
	ObsRecordingWatch() = default;
	~ObsRecordingWatch();
	ObsRecordingWatch(const ObsRecordingWatch &) = delete;
	ObsRecordingWatch &operator=(const ObsRecordingWatch &) = delete;

	// Forgets the last recording and watches this output (null: none).
	void attach(obs_output_t *output);
	// OBS asked its writer to stop.
	void stopping();
	// Keeps the span and lets the output go.
	void detach();
	ObsRecordingSpan span() const;

private:
	static void onPacket(obs_output_t *output, struct encoder_packet *packet, struct encoder_packet_time *time,
			     void *param);

	OBSOutputAutoRelease output;
	QString lastPath;
	VideoFrameSpan frames;
};
