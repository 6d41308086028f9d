// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Everything Tandrel knows about its recording file types, in one table:
// what the settings and the remote call each type, what its files are named
// and written with, what the next start can save of a take whose OBS ended
// without finishing it, and what its writer takes. The settings list, the
// saved state, the naming, the engine's writer choice and the recovery all
// read it; the README's table of file types is checked against it
// (tests/unit/test-file-types.cpp).

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The recording file types; the numbers are what the scene collection and a
// take's manifest store, so they never change.
enum class FileType : int {
	Mkv = 0,
	FragmentedMp4 = 1,
	FragmentedMov = 2,
	HybridMp4 = 3,
	HybridMov = 4,
	StandardMp4 = 5,
	StandardMov = 6,
	Flv = 7,
	MpegTs = 8,
	Hls = 9,
	// Stands for OBS's own recording format; resolved to one of the above before use.
	MatchObs = 10,
};

// How a file of the type is laid out, which decides how a take it left
// unfinished is inspected (take-media.hpp).
enum class FileContainer : uint8_t {
	// Match OBS recording: no file of its own.
	None,
	Matroska,
	// MP4 and MOV: top-level boxes, the index in a moov box.
	IsoMedia,
	Flv,
	// MPEG-TS, also each segment of an HLS take.
	TransportStream,
};

// What the next start makes of a take whose recording ended without its
// writer finishing the file (take-recovery.hpp).
enum class TakeSurvival : uint8_t {
	// Match OBS recording: whatever the type it resolves to keeps.
	AsResolved,
	// Saved under its name whole: the writer runs in a process of its own,
	// outlives OBS and finishes the file.
	Kept,
	// Saved under its name without the fragment its writer, which runs
	// inside OBS, still held.
	KeptLessLastFragment,
	// Saved under its name, playable up to the last seconds before the
	// writer died with the machine.
	KeptUpToLastSeconds,
	// Left in its working folder and reported: the index a player needs is
	// written only when the file is finished.
	LeftWithoutIndex,
	// Left in its working folder and reported: the segments play, but the
	// playlist is written only when the recording is finished.
	LeftWithoutPlaylist,
};

// Codecs as bits, named in codecBit() by the names OBS's encoders give
// (obs_get_encoder_codec).
using CodecSet = uint32_t;
// A writer that takes whatever codec it is handed (Matroska).
constexpr CodecSet anyCodec = ~CodecSet(0);
// The bit of an OBS codec name; 0 for a name not listed.
CodecSet codecBit(const char *codecName);

// libobs's MAX_AUDIO_MIXES, which the engine checks it matches; the file
// layer does not include libobs's audio headers.
constexpr int maxAudioTracks = 6;

// The OBS output a type is written with, and the muxer settings it is
// created with (null when none).
// The OBS output a type is written with, and the muxer settings it is
// created with (null when none).
struct FileWriter {
	const char *outputId = nullptr;
	const char *muxerSettings = nullptr;
};

struct FileTypeInfo {
	FileType type = FileType::MatchObs;
	// The settings' and the remote's name for the type; never changes.
	const char *id = nullptr;
	// The settings list's text: a locale key, or, for the formats whose own
	// name is the same in every language, that name.
	const char *labelKey = nullptr;
	const char *ownLabel = nullptr;

	// Everything below is empty for Match OBS recording, which names no file
	// of its own.
	// The file's (or the HLS folder's) extension, with its dot.
	const char *extension = nullptr;
	// OBS's name for the format in a profile (RecFormat2).
	const char *obsFormat = nullptr;
	FileContainer container = FileContainer::None;
	// A type recorded as a folder (HLS): the playlist in it, which a player
	// opens, and the ending of the segments the writer puts beside it. Null
	// for a type recorded as one file.
	const char *folderPlaylist = nullptr;
	const char *segmentExtension = nullptr;
	FileWriter writer;
	// What the next start saves when OBS alone ends (a crash or a kill), and
	// when the writer ends with it (a power cut).
	TakeSurvival obsKilled = TakeSurvival::AsResolved;
	TakeSurvival powerCut = TakeSurvival::AsResolved;

	// What the writer takes, by the rules OBS's own recording follows.
	CodecSet videoCodecs = 0;
	CodecSet audioCodecs = 0;
	int audioTracks = 0;
	// Whether a profile's Opus encoder is followed; otherwise a clip that
	// matches OBS's encoders gets AAC.
	bool profileOpus = false;
	// Whether the writer can be given chapter markers (OBS's add_chapter).
	bool chapters = false;
	// Whether the finished file is given its start timecode after the
	// stop (start-timecode.hpp): none of OBS's writers takes one, so it is
	// added to an MP4/MOV's index (a fragmented one's in a copy of the
	// file), or as an MKV's TIMECODE tag, once the writer closed it.
	bool startTimecode = false;

	bool namesAFile() const { return extension != nullptr; }
	bool isFolder() const { return folderPlaylist != nullptr; }
	bool takesVideo(const char *codecName) const;
	bool takesAudio(const char *codecName) const;
};

constexpr std::size_t fileTypeCount = 11;

// The whole table in the settings list's order, Match OBS recording last.
const std::array<FileTypeInfo, fileTypeCount> &fileTypes();

// The row of `type`. A value no row has (a stray number cast to FileType)
// gets Match OBS recording's: like it, it names no file of its own.
const FileTypeInfo &fileTypeInfo(FileType type);

// The row whose files a clip of `type` writes: Match OBS recording before it
// is resolved, and a value no row has, write MKV.
const FileTypeInfo &writtenFileType(FileType type);

// The type a stored number stands for (the saved settings, a take's manifest).
std::optional<FileType> fileTypeFromStoredNumber(int number);
// The range the stored numbers lie in.
int lowestStoredFileType();
int highestStoredFileType();

// The settings' and the remote's id ("mkv", "mp4_hybrid", "match_obs"…), and
// back; ids are compared exactly. A value no row has gives "match_obs".
const char *fileTypeId(FileType type);
std::optional<FileType> fileTypeFromId(const QString &id);
// Every id in the settings list's order, for the remote's list of choices.
const std::array<const char *, fileTypeCount> &fileTypeIdList();

// The settings list's text for the type, in the loaded locale.
QString fileTypeLabel(FileType type);
