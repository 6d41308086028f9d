// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "engine/clip-options.hpp"

#include <QByteArray>
#include <QString>

struct ClipHandles;
struct audio_output;
typedef struct audio_output audio_t;

// Wires the own sound of the clip whose handles are `held`: the scene's
// mix or the source's own audio through a capture buffer into the clip's
// private audio output (called `name`), or silence there when `mode` is
// Silent. `encoderAudio` receives that private audio output, for the
// encoders of the tracks that record the own sound.
bool connectClipAudio(ClipHandles &held, const QByteArray &name, AudioMode mode, audio_t **encoderAudio,
		      QString *errorText);
