// SPDX-License-Identifier: GPL-2.0-or-later
#include "video-frame-span.hpp"

#include "files/take-timeline.hpp"

#include <obs.h>
#include <util/platform.h>

namespace {

// OBS stamps a video packet with the time its frame was rendered; a packet
// without the stamp falls back to the system time of its decode time stamp,
// which OBS takes on the same clock.
int64_t renderedAt(const encoder_packet *packet, const encoder_packet_time *time)
{
	if (time && time->cts != 0)
		return int64_t(time->cts);
	return packet->sys_dts_usec * 1000;
}

} // namespace

int64_t nextRenderedFrameAt()
{
	const int64_t now = os_gettime_ns();
	obs_video_info video = {};
	const int64_t lastFrame = int64_t(obs_get_video_frame_time());
	if (!obs_get_video_info(&video) || video.fps_num == 0 || lastFrame <= 0 || now <= lastFrame)
		return now;
	const int64_t interval = frameDurationNs({int64_t(video.fps_num), int64_t(video.fps_den)});
	const int64_t framesAhead = (now - lastFrame + interval - 1) / interval;
	return lastFrame + framesAhead * interval;
}

void VideoFrameSpan::note(const encoder_packet *packet, const encoder_packet_time *time)
{
	if (packet->type != OBS_ENCODER_VIDEO || packet->size == 0 || packet->timebase_den <= 0)
		return;
	const int64_t first = firstFrameAt.load();
	if (first == 0) {
		const int64_t rendered = renderedAt(packet, time);
		firstPts = packet->pts;
		firstFrameAt.store(rendered);
		lastFrameAt.store(rendered);
		return;
	}
	// Frames follow the first at their presentation times; packets come in
	// decode order, so the latest frame shown has the largest.
	const int64_t shown =
		first + (packet->pts - firstPts) * packet->timebase_num * 1'000'000'000 / packet->timebase_den;
	const int64_t stop = stopAt.load();
	if (stop != 0 && shown >= stop)
		return;
	if (shown > lastFrameAt.load())
		lastFrameAt.store(shown);
}

void VideoFrameSpan::endAt(int64_t now)
{
	int64_t open = 0;
	stopAt.compare_exchange_strong(open, now);
}

void VideoFrameSpan::reset()
{
	stopAt.store(0);
	firstFrameAt.store(0);
	lastFrameAt.store(0);
	firstPts = 0;
}
