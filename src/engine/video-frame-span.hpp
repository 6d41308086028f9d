// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <atomic>
#include <cstdint>

// The frame OBS renders next, on the steady clock: OBS renders on a fixed
// grid of frame times, and a change made now shows from that frame on.
int64_t nextRenderedFrameAt();

struct encoder_packet;
struct encoder_packet_time;

// Where a recording lies in time, as a take's timeline places it, on the
// steady clock: when its first video frame was rendered, and when its last
// one shows. The last is the first plus the file's own presentation span, so
// that the recording is as long on the timeline as in the file, whatever
// frames the encoder had to skip. Fed from an output's packet callback; read
// from any thread.
struct VideoFrameSpan {
	std::atomic<int64_t> firstFrameAt{0};
	std::atomic<int64_t> lastFrameAt{0};

	void note(const encoder_packet *packet, const encoder_packet_time *time);
	// The output is asked to stop now: its file ends with the frames
	// rendered before, though the encoder goes on sending packets for a
	// while after the writer stopped.
	void endAt(int64_t now);
	void reset();

private:
	std::atomic<int64_t> stopAt{0};
	// Touched only by the packet callback.
	int64_t firstPts = 0;
};
