// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <vector>

struct obs_source;
typedef struct obs_source obs_source_t;

// A stock colour source ("color_source_v3") of the given size, in the type's
// default colour or in `abgr`. The caller owns the returned reference.
obs_source_t *createColorSource(const char *name, int width, int height);
obs_source_t *createColorSource(const char *name, int width, int height, uint32_t abgr);

// Source types the engine tests register with the real libobs, for what the
// stock modules cannot give on a headless machine.

// "tandrel_test_audio_only": an input with audio output and no video.
void registerAudioOnlySource();

// "tandrel_test_tone": an audio-only input that plays a stereo tone from a
// thread of its own, in 10 ms blocks at OBS's sample rate, through
// obs_source_output_audio. Its settings (all take effect at once):
constexpr const char *toneSourceId = "tandrel_test_tone";
// the amplitude of both channels (a double, 0.5 by default; may be negative
// for a constant level);
constexpr const char *toneLevelKey = "level";
// the frequency in hertz (a double, 0 by default: a constant level);
constexpr const char *toneFrequencyKey = "frequency";
// milliseconds added to every block's time stamp (an integer, 0 by default),
// for a source whose clock runs away from the system clock.
constexpr const char *toneClockOffsetKey = "clock_offset_ms";
void registerToneSource();

// "tandrel_test_flash_beep": a 64 × 64 input that flashes white and beeps
// (1 kHz) together for the first 200 ms of every second of its own clock,
// dark and silent otherwise. Like a capture card, it hands over 30 video
// frames a second and 10 ms audio blocks from a thread of its own, each
// stamped with the system time it was captured at; a flash's first frame
// and its beep's first sample carry the same time.
constexpr const char *flashBeepSourceId = "tandrel_test_flash_beep";
constexpr int flashBeepFps = 30;
void registerFlashBeepSource();
// The system time (os_gettime_ns) at which `source`, a flash and beep
// source, began its first flash; the others follow each whole second.
uint64_t flashBeepClockStart(obs_source_t *source);

// "tandrel_test_render_log": a 64 × 64 video input that draws nothing and
// notes the OBS video frame time of every render it is asked for.
constexpr const char *renderLogSourceId = "tandrel_test_render_log";
void registerRenderLogSource();
// The frame times at which `source`, a render log source, was rendered.
std::vector<uint64_t> renderedFrameTimes(obs_source_t *source);
