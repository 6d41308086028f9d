// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "engine/clip-options.hpp"
#include "engine/encoder-settings.hpp"
#include "files/file-types.hpp"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

// A card's own recording options in the words of its tooltip ("Own options ·
// x264 · 6000 kbit/s · Own sound, OBS track 1"); empty when the card follows
// the settings. An encoder is named as OBS names it in `encoders`, else by
// its id.
QString ownOptionsLine(const TargetOptions &options, const std::vector<VideoEncoderOffer> &encoders);

// What a file of `type` cannot hold of a card's recording: video of
// `videoCodec` (OBS's codec name; empty when unknown) and more audio tracks
// than it takes. Empty when it holds all of it; one sentence a line.
QString optionsWarning(FileType type, const QByteArray &videoCodec, std::size_t audioTracks);
