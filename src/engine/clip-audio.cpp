// SPDX-License-Identifier: GPL-2.0-or-later
// A clip's audio: the scene's mix or the source's own audio, through a
// capture buffer into the clip's private audio output; silence; or OBS's
// main track.
#include "clip-audio.hpp"
#include "error-text.hpp"

#include "audio-capture.hpp"
#include "clip-recording.hpp"
#include "files/module-text.hpp"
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

bool connectCapture(ClipRecording &recording, const audio_output_info &main, QString *errorText)
{
	const bool scene = isSceneSource(recording.source);
	recording.audioCapture =
		std::make_unique<AudioCaptureBuffer>(main.samples_per_sec, channelsOf(main.speakers), scene);
	if (!scene) {
		obs_source_add_audio_capture_callback(recording.source, onSourceAudioCapture,
						      recording.audioCapture.get());
		return true;
	}
	audio_t *mainAudio = obs_get_audio();
	if (!audio_output_connect(mainAudio, 0, nullptr, ClipRecording::onSceneMixTick, &recording))
		return failWith(errorText, moduleText("Error.NoSceneAudio"));
	recording.sceneMixAudio = mainAudio;
	recording.refreshClipSceneAudio();
	return true;
}

bool openPrivateAudio(ClipRecording &recording, const audio_output_info &main, QString *errorText)
{
	audio_output_info info = {};
	info.name = recording.name.constData();
	info.samples_per_sec = main.samples_per_sec;
	info.speakers = main.speakers;
	info.format = AUDIO_FORMAT_FLOAT_PLANAR;
	info.input_callback = onPrivateAudioInput;
	info.input_param = recording.audioCapture.get();
	if (audio_output_open(&recording.privateAudio, &info) != AUDIO_OUTPUT_SUCCESS)
		return failWith(errorText, moduleText("Error.NoSourceAudio"));
	return true;
}

} // namespace

bool connectClipAudio(ClipRecording &recording, AudioMode mode, audio_t **encoderAudio, QString *errorText)
{
	const audio_output_info *main = audio_output_get_info(obs_get_audio());
	if (!main)
		return failWith(errorText, moduleText("Error.NoAudio"));
	if (mode == AudioMode::ObsTrack1) {
		*encoderAudio = obs_get_audio();
		return true;
	}
	recording.sceneAudioSources = std::make_unique<SceneAudioSourceList>();
	if (mode == AudioMode::SceneOrSourceAudio && capturesOwnAudio(recording.source) &&
	    !connectCapture(recording, *main, errorText))
		return false;
	if (!openPrivateAudio(recording, *main, errorText))
		return false;
	*encoderAudio = recording.privateAudio;
	return true;
}

// Callbacks go before the private output closes; the buffer they use is
// freed only after both, by the clip recording.
void ClipRecording::releaseAudioPath()
{
	if (sceneMixAudio) {
		audio_output_disconnect(sceneMixAudio, 0, onSceneMixTick, this);
		sceneMixAudio = nullptr;
	} else if (audioCapture && source && !isSceneSource(source)) {
		obs_source_remove_audio_capture_callback(source, onSourceAudioCapture, audioCapture.get());
	}
	audio_output_close(privateAudio);
	privateAudio = nullptr;
}

// Once stopped, a clip no longer needs what it records: everything it
// renders and captures from then on lies past its stop time. OBS clears a
// scene collection only when nobody holds its sources, so a clip still
// finishing through a collection switch lets go of them; until its output
// ends, its canvas renders black and its audio path plays silence.
void ClipRecording::releaseSources()
{
	if (!source)
		return;
	if (audioCapture && !sceneMixAudio && !isSceneSource(source))
		obs_source_remove_audio_capture_callback(source, onSourceAudioCapture, audioCapture.get());
	if (sceneAudioSources)
		refreshSceneAudioSources(*sceneAudioSources, nullptr);
	if (canvas)
		obs_canvas_set_channel(canvas, 0, nullptr);
	obs_source_release(sceneRenderer);
	sceneRenderer = nullptr;
	obs_source_release(source);
	source = nullptr;
}

void ClipRecording::refreshClipSceneAudio()
{
	if (sceneMixAudio && sceneAudioSources)
		refreshSceneAudioSources(*sceneAudioSources, source);
}

uint64_t ClipRecording::audioGapMilliseconds() const
{
	return audioCapture ? audioCapture->audioGapMilliseconds() : 0;
}

// OBS's main mix only paces this: its own samples are not used, only its
// frame count and time stamp. The list's lock is released before the
// buffer's is taken.
void ClipRecording::onSceneMixTick(void *param, size_t, struct audio_data *data)
{
	auto *recording = static_cast<ClipRecording *>(param);
	float block[sceneMixBlockFloats] = {};
	audio_data mixed = {};
	mixSceneAudio(*recording->sceneAudioSources, data, block, recording->audioCapture->channels(), &mixed);
	recording->audioCapture->writeAudio(&mixed, false);
}
