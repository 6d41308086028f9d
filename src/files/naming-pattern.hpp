// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "file-types.hpp"

#include <QDateTime>
#include <QString>

#include <cstdint>

// The values a naming pattern's tokens are made from.
struct NamingContext {
	QString sourceName;
	// The target's own name for a scene, otherwise the host's current scene.
	QString sceneName;
	QString collectionName;
	// Local date and time the names are stamped with.
	QDateTime startedAt;
	uint32_t sessionNumber = 0;
	uint32_t clipNumber = 0;
	bool isScene = false;
};

// The pattern every file is named with unless the user sets another.
QString defaultNamingPattern();

// The longest pattern the settings and a card's own pattern take.
constexpr int maxPatternLength = 256;

// The file extension with its leading dot. MatchObs and any stored number
// that is not a concrete file type give ".mkv".
QString fileExtension(FileType type);
QString fileExtension(int fileTypeIndex);

// A file-system-safe base name (no extension, never empty, at most 150 UTF-8
// bytes) for any pattern text.
QString expandNamingPattern(const QString &pattern, const NamingContext &context);

// Whether `name` has what expandNamingPattern() makes sure of: no folder
// part, no "..", no character or device name it replaces, not too long.
bool isSafeBaseName(const QString &name);

// The file name a clip with this base name gets, without folder; an HLS
// recording is a folder, so its name continues with the playlist inside it.
QString composeFileName(const QString &baseName, FileType type);

// How a saved recording's path is shown: the file name, with its folder in
// front for an HLS playlist ("Clip.hls/index.m3u8").
QString displayFileName(const QString &path);
