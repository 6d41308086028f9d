// SPDX-License-Identifier: GPL-2.0-or-later
// A clip's own sound: the scene's mix or the source's own audio, through a
// capture buffer into the clip's private audio output, or silence there.
#include "clip-audio.hpp"
#include "error-text.hpp"

#include "audio-capture.hpp"
#include "clip-handles.hpp"
#include "clip-recording.hpp"
#include "text/module-text.hpp"
#include "scene-audio.hpp"

#include <obs.h>

namespace {

uint32_t channelsOf(speaker_layout layout)
{
	switch (layout) {
	case SPEAKERS_MONO:
		return 1;
	case SPEAKERS_STEREO:
		return 2;
	case SPEAKERS_2POINT1:
		return 3;
	case SPEAKERS_4POINT0:
		return 4;
	case SPEAKERS_4POINT1:
		return 5;
	case SPEAKERS_5POINT1:
		return 6;
	case SPEAKERS_7POINT1:
		return 8;
	default:
		return 0;
	}
}

bool capturesOwnAudio(obs_source_t *source)
{
	return isSceneSource(source) || hasOwnAudio(source);
}

bool connectCapture(ClipHandles &held, const audio_output_info &main, QString *errorText)
{
	const bool scene = isSceneSource(held.source);
	held.audioCapture =
		std::make_unique<AudioCaptureBuffer>(main.samples_per_sec, channelsOf(main.speakers), scene);
	if (!scene) {
		obs_source_add_audio_capture_callback(held.source, onSourceAudioCapture, held.audioCapture.get());
		return true;
	}
	audio_t *mainAudio = obs_get_audio();
	if (!audio_output_connect(mainAudio, 0, nullptr, ClipHandles::onSceneMixTick, &held))
		return failWith(errorText, moduleText("Error.NoSceneAudio"));
	held.sceneMixAudio = mainAudio;
	held.refreshSceneAudio();
	return true;
}

bool openPrivateAudio(ClipHandles &held, const QByteArray &name, const audio_output_info &main, QString *errorText)
{
	held.audioName = name;
	audio_output_info info = {};
	info.name = held.audioName.constData();
	info.samples_per_sec = main.samples_per_sec;
	info.speakers = main.speakers;
	info.format = AUDIO_FORMAT_FLOAT_PLANAR;
	info.input_callback = onPrivateAudioInput;
	info.input_param = held.audioCapture.get();
	audio_t *opened = nullptr;
	if (audio_output_open(&opened, &info) != AUDIO_OUTPUT_SUCCESS)
		return failWith(errorText, moduleText("Error.NoSourceAudio"));
	held.privateAudio.reset(opened);
	return true;
}

} // namespace

bool connectClipAudio(ClipHandles &held, const QByteArray &name, AudioMode mode, audio_t **encoderAudio,
		      QString *errorText)
{
	const audio_output_info *main = audio_output_get_info(obs_get_audio());
	if (!main)
		return failWith(errorText, moduleText("Error.NoAudio"));
	held.sceneAudioSources = std::make_unique<SceneAudioSourceList>();
	if (mode == AudioMode::SceneOrSourceAudio && capturesOwnAudio(held.source) &&
	    !connectCapture(held, *main, errorText))
		return false;
	if (!openPrivateAudio(held, name, *main, errorText))
		return false;
	*encoderAudio = held.privateAudio.get();
	return true;
}

// Before the private output closes and before the buffer the callbacks
// write into is freed.
void ClipHandles::disconnectAudio()
{
	if (sceneMixAudio) {
		audio_output_disconnect(sceneMixAudio, 0, onSceneMixTick, this);
		sceneMixAudio = nullptr;
	} else if (audioCapture && source && !isSceneSource(source)) {
		obs_source_remove_audio_capture_callback(source, onSourceAudioCapture, audioCapture.get());
	}
}

void ClipHandles::releaseSources()
{
	if (!source)
		return;
	if (audioCapture && !sceneMixAudio && !isSceneSource(source))
		obs_source_remove_audio_capture_callback(source, onSourceAudioCapture, audioCapture.get());
	if (sceneAudioSources)
		refreshSceneAudioSources(*sceneAudioSources, nullptr);
	canvas.clearChannel();
	sceneRenderer = nullptr;
	source = nullptr;
}

void ClipHandles::refreshSceneAudio()
{
	if (sceneMixAudio && sceneAudioSources)
		refreshSceneAudioSources(*sceneAudioSources, source);
}

// OBS's main mix only paces this: its own samples are not used, only its
// frame count and time stamp. The list's lock is released before the
// buffer's is taken.
void ClipHandles::onSceneMixTick(void *param, size_t, struct audio_data *data)
{
	auto *held = static_cast<ClipHandles *>(param);
	float block[sceneMixBlockFloats] = {};
	audio_data mixed = {};
	mixSceneAudio(*held->sceneAudioSources, data, block, held->audioCapture->channels(), &mixed);
	held->audioCapture->writeAudio(&mixed, false);
}

// Once stopped, a clip no longer needs what it records: everything it
// renders and captures from then on lies past its stop time. OBS clears a
// scene collection only when nobody holds its sources, so a clip still
// finishing through a collection switch lets go of them; until its output
// ends, its canvas renders black and its audio path plays silence.
void ClipRecording::releaseSources()
{
	handles->releaseSources();
}

void ClipRecording::refreshClipSceneAudio()
{
	handles->refreshSceneAudio();
}

uint64_t ClipRecording::audioGapMilliseconds() const
{
	return handles->audioCapture ? handles->audioCapture->audioGapMilliseconds() : 0;
}
