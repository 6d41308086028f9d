#pragma once

// One clip of one target: its private canvas, encoders, output and audio
// path. Owned exclusively by the target's record; the recording engine fills
// this class in.
class ClipRecording {
public:
	ClipRecording() = default;
	~ClipRecording() = default;
	ClipRecording(const ClipRecording &) = delete;
	ClipRecording &operator=(const ClipRecording &) = delete;
};
