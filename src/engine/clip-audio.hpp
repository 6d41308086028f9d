// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "engine/clip-options.hpp"

#include <QByteArray>
#include <QString>

struct ClipHandles;
struct audio_output;
typedef struct audio_output audio_t;

// Wires the audio of the clip whose handles are `held` for its mode: the
// scene's mix or the source's own audio through a capture buffer into the
// clip's private audio output (called `name`), silence, or OBS's main
// track. `encoderAudio` receives the audio output the audio encoder is to be
// bound to.
bool connectClipAudio(ClipHandles &held, const QByteArray &name, AudioMode mode, audio_t **encoderAudio,
		      QString *errorText);
