// SPDX-License-Identifier: GPL-2.0-or-later
// Watching a running clip's output from OBS's threads, and the stop, pause
// and detach operations the controller uses.
#include "clip-handles.hpp"
#include "clip-recording.hpp"

#include <obs.h>

void ClipRecording::onPacket(obs_output_t *output, struct encoder_packet *packet, struct encoder_packet_time *time,
			     void *param)
{
	if (packet->type != OBS_ENCODER_VIDEO || packet->size == 0)
		return;
	auto *recording = static_cast<ClipRecording *>(param);
	if (recording->firstVideoByteMark.load() == 0) {
		recording->firstVideoByteMark.store(int64_t(packet->size + obs_output_get_total_bytes(output)));
		recording->firstVideoDts = packet->dts_usec;
	}
	recording->frameSpan.note(packet, time);
	const int64_t sinceFirst = packet->dts_usec - recording->firstVideoDts;
	recording->videoSeconds.store(sinceFirst > 0 ? sinceFirst / 1000000 : 0);
	recording->lastVideoPacketTime.store(monotonicNow());
}

// The code and whether video reached the file are stored before `stopped`,
// so whoever sees the stop also sees how it ended.
void ClipRecording::onStop(void *param, calldata_t *data)
{
	auto *recording = static_cast<ClipRecording *>(param);
	recording->stopCode.store(int32_t(calldata_int(data, "code")));
	const uint64_t mark = uint64_t(recording->firstVideoByteMark.load());
	obs_output_t *output = static_cast<obs_output_t *>(calldata_ptr(data, "output"));
	const uint64_t written = output ? obs_output_get_total_bytes(output) : 0;
	recording->videoWritten.store(mark != 0 && written >= mark);
	// An output that ended by itself writes nothing after this.
	recording->frameSpan.endAt(monotonicNow());
	recording->stopped.store(true);
}

void ClipRecording::requestStop()
{
	obs_output_t *output = handles->output;
	if (!output || stopped.load())
		return;
	// A paused output would hold its last frames back.
	if (obs_output_paused(output))
		obs_output_pause(output, false);
	frameSpan.endAt(monotonicNow());
	obs_output_stop(output);
}

// OBS's hybrid MP4 and MOV writers take chapters while they record (their
// add_chapter procedure) and place each on the first frame rendered at or
// after the one rendered when asked; they write them when the file is
// closed. The other writers have no such procedure, so the call finds none.
bool ClipRecording::addChapter(const QString &chapterName)
{
	obs_output_t *output = handles->output;
	if (!output || stopped.load())
		return false;
	const QByteArray utf8 = chapterName.toUtf8();
	calldata_t data = {};
	calldata_set_string(&data, "chapter_name", utf8.constData());
	const bool added = proc_handler_call(obs_output_get_proc_handler(output), "add_chapter", &data);
	calldata_free(&data);
	return added;
}

void ClipRecording::setPaused(bool pause)
{
	obs_output_t *output = handles->output;
	if (!output || stopped.load())
		return;
	if (!obs_output_pause(output, pause))
		return;
	// The time spent paused is no stall.
	if (!pause && lastVideoPacketTime.load() != 0)
		lastVideoPacketTime.store(monotonicNow());
}

// The stop handler and the packet callback write into this object.
void ClipRecording::removeOutputCallbacks()
{
	obs_output_t *output = handles->output;
	if (!output)
		return;
	signal_handler_disconnect(obs_output_get_signal_handler(output), "stop", onStop, this);
	obs_output_remove_packet_callback(output, onPacket, this);
}

void ClipRecording::detachOutput()
{
	obs_output_t *output = handles->output;
	if (!output)
		return;
	removeOutputCallbacks();
	if (obs_output_active(output) && !stopped.load())
		obs_output_force_stop(output);
	sentBytes = obs_output_get_total_bytes(output);
	handles->output = nullptr;
}

uint64_t ClipRecording::bytesSentSoFar() const
{
	return handles->output ? obs_output_get_total_bytes(handles->output) : sentBytes;
}

ClipRecording::FrameCounts ClipRecording::frameCountsAtStop() const
{
	if (!countsAtStop)
		countsAtStop = FrameCounts{canvasSkippedFrames(), canvasTotalFrames()};
	return *countsAtStop;
}

ClipRecording::FrameCounts ClipRecording::frameCounts() const
{
	return hasStopped() ? frameCountsAtStop() : FrameCounts{canvasSkippedFrames(), canvasTotalFrames()};
}

uint32_t ClipRecording::canvasSkippedFrames() const
{
	video_t *video = handles->canvas ? obs_canvas_get_video(handles->canvas) : nullptr;
	return video ? video_output_get_skipped_frames(video) : 0;
}

uint32_t ClipRecording::canvasTotalFrames() const
{
	video_t *video = handles->canvas ? obs_canvas_get_video(handles->canvas) : nullptr;
	return video ? video_output_get_total_frames(video) : 0;
}

bool ClipRecording::sourceRemoved() const
{
	return handles->source && obs_source_removed(handles->source);
}

bool ClipRecording::sourceSizeChanged() const
{
	obs_source_t *source = handles->source;
	if (!source)
		return false;
	const uint32_t width = obs_source_get_width(source);
	const uint32_t height = obs_source_get_height(source);
	return width != 0 && height != 0 && (width != sourceWidth || height != sourceHeight);
}
