// SPDX-License-Identifier: GPL-2.0-or-later
#include "obs-recording-watch.hpp"

#include <util/platform.h>

// Follows one recording output at a time through its packet callback and reports its file with the
// first and last frame times. Attaching clears the previous result, and packets then feed the
// frame span. Detaching saves the path before the reference goes.
ObsRecordingWatch::~ObsRecordingWatch()
{
	detach();
}

void ObsRecordingWatch::attach(obs_output_t *recordingOutput)
{
	// Detaching stores the old output's path, so the clearing must come after it.
	detach();
	lastPath.clear();
	frames.reset();
	if (!recordingOutput)
		return;
	output = obs_output_get_ref(recordingOutput);
	if (output)
		obs_output_add_packet_callback(output, onPacket, this);
}

void ObsRecordingWatch::stopping()
{
	frames.endAt(os_gettime_ns());
}

void ObsRecordingWatch::detach()
{
	if (!output)
		return;
	// The writer's "path" is the file it records into, also once stopped.
	OBSDataAutoRelease settings = obs_output_get_settings(output);
	lastPath = QString::fromUtf8(obs_data_get_string(settings, "path"));
	obs_output_remove_packet_callback(output, onPacket, this);
	output = nullptr;
}

ObsRecordingSpan ObsRecordingWatch::span() const
{
	QString path = lastPath;
	if (output) {
		OBSDataAutoRelease settings = obs_output_get_settings(output);
		path = QString::fromUtf8(obs_data_get_string(settings, "path"));
	}
	// With no frame noted, the path is withheld too.
	if (frames.firstFrameAt.load() == 0)
		return {};
	return {path, frames.firstFrameAt.load(), frames.lastFrameAt.load()};
}

void ObsRecordingWatch::onPacket(obs_output_t *, struct encoder_packet *packet, struct encoder_packet_time *time,
				 void *param)
{
	static_cast<ObsRecordingWatch *>(param)->frames.note(packet, time);
}
