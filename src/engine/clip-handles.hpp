// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "engine/audio-capture.hpp"
#include "engine/scene-audio.hpp"

#include <obs.hpp>

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <vector>

// Closing a private audio output joins its thread: once it is closed, its
// input callback has run for the last time.
struct AudioOutputCloser {
	void operator()(audio_t *audio) const { audio_output_close(audio); }
};
using OwnedAudioOutput = std::unique_ptr<audio_t, AudioOutputCloser>;

// A clip's own canvas. Its channel is emptied before the canvas is let go
// of: a preview may hold the canvas for longer, and the channel would keep
// the scene renderer, and through it the scene, showing.
class ClipCanvas {
public:
	ClipCanvas() = default;
	~ClipCanvas() { clearChannel(); }
	ClipCanvas(const ClipCanvas &) = delete;
	ClipCanvas &operator=(const ClipCanvas &) = delete;

	// Takes over the reference `made` comes with.
	ClipCanvas &operator=(obs_canvas_t *made)
	{
		clearChannel();
		canvas = made;
		return *this;
	}
	operator obs_canvas_t *() const { return canvas; }

	void clearChannel()
	{
		if (canvas)
			obs_canvas_set_channel(canvas, 0, nullptr);
	}

private:
	OBSCanvasAutoRelease canvas;
};

// Everything one clip holds in libobs, with the capture buffer and the
// scene's audio sources that its audio callbacks use. Destroying it removes
// those callbacks, stops an output its clip did not see stop, and releases
// the rest in the order libobs needs: the output before its encoders, the
// encoders before the audio and canvas they read, the canvas before the
// sources it draws, the buffer last.
//
// A clip gives it up whole (ClipRecording::takeHandles) once the clip's own
// callbacks are removed; what is left refers only to itself, so it may be
// released on any thread. Its callbacks hold its address: it stays where it
// was made and is handed on by its pointer.
struct ClipHandles {
	ClipHandles() = default;
	~ClipHandles();
	ClipHandles(const ClipHandles &) = delete;
	ClipHandles &operator=(const ClipHandles &) = delete;

	// Lets go of the recorded source, its scene renderer and the scene's
	// audio sources, with the audio callbacks on them; the canvas renders
	// black and the audio path plays silence from then on.
	void releaseSources();
	// Follows the scene's current items, while the scene mix is connected.
	void refreshSceneAudio();
	// Removes the scene mix's tick, or the capture callback on the source.
	void disconnectAudio();

	// audio_output_connect callback on OBS's main audio; `param` is the
	// handles. Mixes the scene's audio sources into the capture buffer.
	static void onSceneMixTick(void *param, size_t mixIndex, struct audio_data *data);

	// Members are destroyed last declared first: read upwards, this is the
	// order they are released in.
	std::unique_ptr<AudioCaptureBuffer> audioCapture;
	std::unique_ptr<SceneAudioSourceList> sceneAudioSources;
	OBSSourceAutoRelease source;
	OBSSourceAutoRelease sceneRenderer;
	ClipCanvas canvas;
	// The private audio output's name, which libobs keeps a pointer to.
	QByteArray audioName;
	OwnedAudioOutput privateAudio;
	// One per audio track, in file order.
	std::vector<OBSEncoderAutoRelease> audioEncoders;
	OBSEncoderAutoRelease videoEncoder;
	OBSOutputAutoRelease output;

	// OBS's main audio while onSceneMixTick is connected to it; not owned.
	audio_t *sceneMixAudio = nullptr;
	// The clip saw its output stop: the output is released without being
	// stopped again.
	bool outputStopped = false;
};
