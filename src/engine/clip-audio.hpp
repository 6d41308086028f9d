// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "engine/clip-options.hpp"

#include <QString>

class ClipRecording;
struct audio_output;
typedef struct audio_output audio_t;

// Wires the clip's audio for its mode: the scene's mix or the source's own
// audio through a capture buffer into the clip's private audio output,
// silence, or OBS's main track. `encoderAudio` receives the audio output the
// audio encoder is to be bound to.
bool connectClipAudio(ClipRecording &recording, AudioMode mode, audio_t **encoderAudio, QString *errorText);
