// SPDX-License-Identifier: GPL-2.0-or-later
// Where the card meters' levels come from: a tap on a running clip's encoder
// audio, or a card's own feed on its scene or source.
#include "audio-feeds.hpp"

#include "clip-recording.hpp"

#include <obs.h>

namespace {

constexpr size_t meteredMix = 0;

void followMainMix(CardAudioFeed &feed, audio_t *mainAudio)
{
	if (audio_output_connect(mainAudio, meteredMix, nullptr, onFeedMainAudio, &feed))
		feed.connectedAudio = mainAudio;
}

// The source's own audio arrives through a capture callback; a scene's
// visible sources are mixed on OBS's audio ticks. The source is shown first,
// since some sources (media files, for one) only play while shown.
void startOwnAudio(CardAudioFeed &feed, audio_t *mainAudio)
{
	const bool scene = isSceneSource(feed.source);
	if (!scene && !hasOwnAudio(feed.source))
		return;
	obs_source_inc_showing(feed.source);
	feed.showing = true;
	if (!scene) {
		obs_source_add_audio_capture_callback(feed.source, onFeedSourceAudio, &feed);
		feed.captureInstalled = true;
		return;
	}
	refreshSceneAudioSources(feed.sceneAudioSources, feed.source);
	followMainMix(feed, mainAudio);
}

} // namespace

void setMeterTap(ClipRecording &recording, bool enabled)
{
	if (enabled == recording.meterConnected)
		return;
	if (enabled) {
		auto relay = std::make_unique<MeterRelay>();
		relay->recording = &recording;
		relay->mix = recording.encoderAudioMix;
		recording.meterConnected =
			audio_output_connect(recording.encoderAudio, relay->mix, nullptr, onMeterTap, relay.get());
		if (recording.meterConnected)
			recording.meterRelay = std::move(relay);
		return;
	}
	audio_output_disconnect(recording.encoderAudio, recording.meterRelay->mix, onMeterTap,
				recording.meterRelay.get());
	recording.meterRelay.reset();
	recording.meterConnected = false;
	// Levels gathered up to the disconnect would show as a burst when the
	// tap is switched on again.
	takeLevels(recording.meterLevels);
}

std::unique_ptr<MeterRelay> cutOffMeterTap(ClipRecording &recording, audio_t **audio)
{
	*audio = recording.encoderAudio;
	if (!recording.meterConnected)
		return nullptr;
	recording.meterConnected = false;
	std::unique_ptr<MeterRelay> relay = std::move(recording.meterRelay);
	std::lock_guard<std::mutex> hold(relay->lock);
	relay->recording = nullptr;
	return relay;
}

void disconnectMeterRelay(audio_t *audio, std::unique_ptr<MeterRelay> relay)
{
	if (relay)
		audio_output_disconnect(audio, relay->mix, onMeterTap, relay.get());
}

void onMeterTap(void *param, size_t, struct audio_data *audioData)
{
	auto *relay = static_cast<MeterRelay *>(param);
	std::lock_guard<std::mutex> hold(relay->lock);
	if (relay->recording)
		accumulateLevels(relay->recording->meterLevels, audioData, relay->recording->audioChannels);
}

OwnedCardAudioFeed createCardAudioFeed(obs_source_t *source, AudioMode mode)
{
	OwnedCardAudioFeed feed(new CardAudioFeed);
	feed->source = obs_source_get_ref(source);
	feed->mode = mode;
	audio_t *mainAudio = obs_get_audio();
	if (!feed->source || !mainAudio || mode == AudioMode::Silent)
		return feed;

	feed->channels = audio_output_get_channels(mainAudio);
	if (mode == AudioMode::SceneOrSourceAudio)
		startOwnAudio(*feed, mainAudio);
	else
		followMainMix(*feed, mainAudio);
	return feed;
}

void refreshCardAudioFeed(CardAudioFeed &feed)
{
	if (feed.connectedAudio && feed.mode == AudioMode::SceneOrSourceAudio)
		refreshSceneAudioSources(feed.sceneAudioSources, feed.source);
}

// Callbacks are removed before anything they use is released.
void destroyCardAudioFeed(CardAudioFeed *feed)
{
	if (!feed)
		return;
	if (feed->connectedAudio)
		audio_output_disconnect(feed->connectedAudio, meteredMix, onFeedMainAudio, feed);
	if (feed->captureInstalled)
		obs_source_remove_audio_capture_callback(feed->source, onFeedSourceAudio, feed);
	if (feed->showing)
		obs_source_dec_showing(feed->source);
	obs_source_release(feed->source);
	delete feed;
}

// OBS's main mix itself for track 1; for a scene only its pace, with the
// scene's own sources mixed into a stack block. The list's lock is released
// inside mixSceneAudio before the accumulator's is taken.
void onFeedMainAudio(void *param, size_t, struct audio_data *audioData)
{
	auto *feed = static_cast<CardAudioFeed *>(param);
	if (feed->mode == AudioMode::ObsTrack1) {
		accumulateLevels(feed->levels, audioData, feed->channels);
		return;
	}
	float block[sceneMixBlockFloats] = {};
	audio_data mixed = {};
	mixSceneAudio(feed->sceneAudioSources, audioData, block, feed->channels, &mixed);
	accumulateLevels(feed->levels, &mixed, feed->channels);
}

void onFeedSourceAudio(void *param, obs_source_t *, const struct audio_data *audioData, bool muted)
{
	if (muted)
		return;
	auto *feed = static_cast<CardAudioFeed *>(param);
	accumulateLevels(feed->levels, audioData, feed->channels);
}
