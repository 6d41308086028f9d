// SPDX-License-Identifier: GPL-2.0-or-later
#include "obs-recording-watch.hpp"

#include "clip-recording.hpp"

ObsRecordingWatch::~ObsRecordingWatch()
{
	detach();
}

void ObsRecordingWatch::attach(obs_output_t *recordingOutput)
{
	detach();
	lastPath.clear();
	firstFrameAt.store(0);
	lastFrameAt.store(0);
	if (!recordingOutput)
		return;
	output = obs_output_get_ref(recordingOutput);
	if (output)
		obs_output_add_packet_callback(output, onPacket, this);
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
	if (firstFrameAt.load() == 0)
		return {};
	return {path, firstFrameAt.load(), lastFrameAt.load()};
}

void ObsRecordingWatch::onPacket(obs_output_t *, struct encoder_packet *packet, struct encoder_packet_time *time,
				 void *param)
{
	if (packet->type != OBS_ENCODER_VIDEO || packet->size == 0)
		return;
	auto *watch = static_cast<ObsRecordingWatch *>(param);
	const int64_t rendered = frameRenderedAt(packet, time);
	int64_t expected = 0;
	watch->firstFrameAt.compare_exchange_strong(expected, rendered);
	// Packets come in decode order; the latest frame shown is the largest.
	if (rendered > watch->lastFrameAt.load())
		watch->lastFrameAt.store(rendered);
}
