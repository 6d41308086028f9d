// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "engine/clip-options.hpp"
#include "engine/level-accumulator.hpp"
#include "engine/scene-audio.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class ClipRecording;
struct audio_data;
struct audio_output;
typedef struct audio_output audio_t;
struct obs_source;
typedef struct obs_source obs_source_t;

// The meter tap: the levels of exactly what a running clip's audio encoder
// receives, gathered into the clip's `meterLevels`. User-interface thread.
// Switching it off also drops the levels gathered so far, so that switching
// it on again does not show stale levels.
void setMeterTap(ClipRecording &recording, bool enabled);

// What the meter tap writes through: the clip, until the tap is cut off from
// it. A clip whose writer stopped answering cannot disconnect its tap on the
// user-interface thread (its audio thread may be held inside that writer
// with the audio output's lock), so it cuts the relay off instead and the
// tap is disconnected later, on another thread.
struct MeterRelay {
	std::mutex lock;
	ClipRecording *recording = nullptr;
	// The mix of the audio output it is connected to.
	size_t mix = 0;
};

// Cuts the clip's meter tap off from it, at once, leaving it connected; the
// relay and the audio output it is connected to come back (null: no tap).
std::unique_ptr<MeterRelay> cutOffMeterTap(ClipRecording &recording, audio_t **audio);
// Disconnects a tap cut off from its clip, waiting for its audio output's
// lock; any thread.
void disconnectMeterRelay(audio_t *audio, std::unique_ptr<MeterRelay> relay);

// audio_output_connect callback on the clip's `encoderAudio`; `param` is the
// clip's meter relay.
void onMeterTap(void *param, size_t mixIndex, struct audio_data *audioData);

// A card's own audio levels while its target is not being recorded: the
// source's own audio, the scene's mix of its visible audio sources, or OBS's
// main mix, as the audio mode says. Made and destroyed on the user-interface
// thread; the callbacks only add to `levels`.
struct CardAudioFeed {
	obs_source_t *source = nullptr; // strong reference, or null
	AudioMode mode = AudioMode::Silent;
	audio_t *connectedAudio = nullptr; // OBS's main audio while onFeedMainAudio is connected; not owned
	uint64_t channels = 0;             // OBS's main audio channels; 0 while idle
	bool captureInstalled = false;     // onFeedSourceAudio is installed on `source`
	bool showing = false;              // `source` was shown by this feed
	SceneAudioSourceList sceneAudioSources;
	LevelAccumulator levels;
};

void destroyCardAudioFeed(CardAudioFeed *feed);

struct CardAudioFeedDeleter {
	void operator()(CardAudioFeed *feed) const { destroyCardAudioFeed(feed); }
};

// The one owner of a feed; dropping it removes the callbacks and releases the
// source.
using OwnedCardAudioFeed = std::unique_ptr<CardAudioFeed, CardAudioFeedDeleter>;

// A feed on `source` (which may be null) for `mode`. Silent, a missing source
// or missing OBS audio give an idle feed whose levels stay zero.
OwnedCardAudioFeed createCardAudioFeed(obs_source_t *source, AudioMode mode);

// Follows the scene's current items; a scene feed's list is otherwise only
// built at creation.
void refreshCardAudioFeed(CardAudioFeed &feed);

// Callbacks; `param` is the feed.
void onFeedMainAudio(void *param, size_t mixIndex, struct audio_data *audioData);
void onFeedSourceAudio(void *param, obs_source_t *source, const struct audio_data *audioData, bool muted);
