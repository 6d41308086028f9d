// SPDX-License-Identifier: GPL-2.0-or-later
#include "file-types.hpp"

#include "text/module-text.hpp"

#include <algorithm>

namespace {

struct CodecName {
	const char *name;
	CodecSet bit;
};

// The codecs OBS's own recording tells apart per format
// (frontend/utility/FFmpegCodec.cpp), by its encoders' codec names.
constexpr CodecName codecNames[] = {
	{"h264", CodecSet(1) << 0},       {"hevc", CodecSet(1) << 1},       {"av1", CodecSet(1) << 2},
	{"prores", CodecSet(1) << 3},     {"aac", CodecSet(1) << 8},        {"opus", CodecSet(1) << 9},
	{"alac", CodecSet(1) << 10},      {"flac", CodecSet(1) << 11},      {"pcm_s16le", CodecSet(1) << 12},
	{"pcm_s24le", CodecSet(1) << 13}, {"pcm_f32le", CodecSet(1) << 14},
};

constexpr CodecSet bitOf(const char *name)
{
	for (const CodecName &codec : codecNames) {
		const char *a = codec.name;
		const char *b = name;
		while (*a && *a == *b) {
			a++;
			b++;
		}
		if (*a == *b)
			return codec.bit;
	}
	return 0;
}

constexpr CodecSet pcm = bitOf("pcm_s16le") | bitOf("pcm_s24le") | bitOf("pcm_f32le");
constexpr CodecSet mp4Video = bitOf("h264") | bitOf("hevc") | bitOf("av1");
constexpr CodecSet mp4Audio = bitOf("aac") | bitOf("opus") | bitOf("alac") | bitOf("flac") | pcm;
constexpr CodecSet movVideo = bitOf("h264") | bitOf("hevc") | bitOf("prores");
constexpr CodecSet movAudio = bitOf("aac") | bitOf("alac") | pcm;

// Keeps each row of the table below one readable line per kind of fact.
struct Row {
	FileTypeInfo info;

	constexpr Row(FileType type, const char *id, const char *labelKey, const char *ownLabel) : info()
	{
		info.type = type;
		info.id = id;
		info.labelKey = labelKey;
		info.ownLabel = ownLabel;
	}
	constexpr Row file(const char *extension, const char *obsFormat, FileContainer container) const
	{
		Row row = *this;
		row.info.extension = extension;
		row.info.obsFormat = obsFormat;
		row.info.container = container;
		return row;
	}
	constexpr Row folder(const char *playlist, const char *segmentExtension) const
	{
		Row row = *this;
		row.info.folderPlaylist = playlist;
		row.info.segmentExtension = segmentExtension;
		return row;
	}
	constexpr Row writtenBy(const char *outputId, const char *muxerSettings = nullptr) const
	{
		Row row = *this;
		row.info.writer = {outputId, muxerSettings};
		return row;
	}
	constexpr Row survives(TakeSurvival obsKilled, TakeSurvival powerCut) const
	{
		Row row = *this;
		row.info.obsKilled = obsKilled;
		row.info.powerCut = powerCut;
		return row;
	}
	constexpr Row takes(CodecSet video, CodecSet audio, int audioTracks) const
	{
		Row row = *this;
		row.info.videoCodecs = video;
		row.info.audioCodecs = audio;
		row.info.audioTracks = audioTracks;
		return row;
	}
	constexpr Row followingProfileOpus() const
	{
		Row row = *this;
		row.info.profileOpus = true;
		return row;
	}
	constexpr Row withChapters() const
	{
		Row row = *this;
		row.info.chapters = true;
		return row;
	}
	constexpr Row withStartTimecode() const
	{
		Row row = *this;
		row.info.startTimecode = true;
		return row;
	}
};

// The ffmpeg writer puts a fragment out at every keyframe and its index
// first, so what it wrote plays however it ends.
constexpr const char *fragmented = "movflags=frag_keyframe+empty_moov+delay_moov";
// A playlist that is finished when the recording is, and segments of about
// the two seconds between the keyframes of the clips' own encoder settings.
constexpr const char *hlsSegments = "hls_playlist_type=vod hls_time=2";

// The crash safety is what the killed-recording engine test measures and the
// README's "What survives what" tells: the ffmpeg writer runs in a process of
// its own and finishes its file when OBS dies; the hybrid writers run inside
// OBS and lose the fragment they held. A power cut takes the ffmpeg writer
// too, and with it a standard MP4/MOV's index and an HLS playlist, which are
// written only at the end.
constexpr std::array<FileTypeInfo, fileTypeCount> table = {
	Row(FileType::Mkv, "mkv", nullptr, "MKV")
		.file(".mkv", "mkv", FileContainer::Matroska)
		.writtenBy("ffmpeg_muxer")
		.survives(TakeSurvival::Kept, TakeSurvival::KeptUpToLastSeconds)
		.takes(anyCodec, anyCodec, maxAudioTracks)
		.followingProfileOpus()
		.withStartTimecode()
		.info,
	Row(FileType::FragmentedMp4, "mp4_fragmented", textKey("Settings.FileType.Mp4Fragmented"), nullptr)
		.file(".mp4", "fragmented_mp4", FileContainer::IsoMedia)
		.writtenBy("ffmpeg_muxer", fragmented)
		.survives(TakeSurvival::Kept, TakeSurvival::KeptUpToLastSeconds)
		.takes(mp4Video, mp4Audio, maxAudioTracks)
		.followingProfileOpus()
		.withStartTimecode()
		.info,
	Row(FileType::FragmentedMov, "mov_fragmented", textKey("Settings.FileType.MovFragmented"), nullptr)
		.file(".mov", "fragmented_mov", FileContainer::IsoMedia)
		.writtenBy("ffmpeg_muxer", fragmented)
		.survives(TakeSurvival::Kept, TakeSurvival::KeptUpToLastSeconds)
		.takes(movVideo, movAudio, maxAudioTracks)
		.withStartTimecode()
		.info,
	Row(FileType::HybridMp4, "mp4_hybrid", textKey("Settings.FileType.HybridMp4"), nullptr)
		.file(".mp4", "hybrid_mp4", FileContainer::IsoMedia)
		.writtenBy("mp4_output")
		.survives(TakeSurvival::KeptLessLastFragment, TakeSurvival::KeptUpToLastSeconds)
		.takes(mp4Video, mp4Audio, maxAudioTracks)
		.followingProfileOpus()
		.withChapters()
		.withStartTimecode()
		.info,
	Row(FileType::HybridMov, "mov_hybrid", textKey("Settings.FileType.HybridMov"), nullptr)
		.file(".mov", "hybrid_mov", FileContainer::IsoMedia)
		.writtenBy("mov_output")
		.survives(TakeSurvival::KeptLessLastFragment, TakeSurvival::KeptUpToLastSeconds)
		.takes(movVideo, movAudio, maxAudioTracks)
		.withChapters()
		.withStartTimecode()
		.info,
	Row(FileType::StandardMp4, "mp4", textKey("Settings.FileType.Mp4Standard"), nullptr)
		.file(".mp4", "mp4", FileContainer::IsoMedia)
		.writtenBy("ffmpeg_muxer")
		.survives(TakeSurvival::Kept, TakeSurvival::LeftWithoutIndex)
		.takes(mp4Video, mp4Audio, maxAudioTracks)
		.followingProfileOpus()
		.withStartTimecode()
		.info,
	Row(FileType::StandardMov, "mov", textKey("Settings.FileType.MovStandard"), nullptr)
		.file(".mov", "mov", FileContainer::IsoMedia)
		.writtenBy("ffmpeg_muxer")
		.survives(TakeSurvival::Kept, TakeSurvival::LeftWithoutIndex)
		.takes(movVideo, movAudio, maxAudioTracks)
		.withStartTimecode()
		.info,
	// One audio track: OBS's own FLV recording offers no more.
	Row(FileType::Flv, "flv", nullptr, "FLV")
		.file(".flv", "flv", FileContainer::Flv)
		.writtenBy("ffmpeg_muxer")
		.survives(TakeSurvival::Kept, TakeSurvival::KeptUpToLastSeconds)
		.takes(bitOf("h264"), bitOf("aac"), 1)
		.info,
	// The writer takes Opus, as OBS's own recording lets it; a clip that
	// matches OBS's encoders has nonetheless always got AAC here, and keeps
	// getting it.
	Row(FileType::MpegTs, "mpegts", nullptr, "MPEG-TS")
		.file(".ts", "mpegts", FileContainer::TransportStream)
		.writtenBy("ffmpeg_muxer")
		.survives(TakeSurvival::Kept, TakeSurvival::KeptUpToLastSeconds)
		.takes(bitOf("h264") | bitOf("hevc"), bitOf("aac") | bitOf("opus"), maxAudioTracks)
		.info,
	// ffmpeg's HLS writer, chosen by the playlist's name; the folder holds
	// MPEG-TS segments.
	Row(FileType::Hls, "hls", textKey("Settings.FileType.Hls"), nullptr)
		.file(".hls", "hls", FileContainer::TransportStream)
		.folder("index.m3u8", ".ts")
		.writtenBy("ffmpeg_muxer", hlsSegments)
		.survives(TakeSurvival::Kept, TakeSurvival::LeftWithoutPlaylist)
		.takes(bitOf("h264") | bitOf("hevc"), bitOf("aac"), maxAudioTracks)
		.info,
	Row(FileType::MatchObs, "match_obs", textKey("Settings.FileType.MatchObs"), nullptr).info,
};

constexpr std::array<const char *, fileTypeCount> ids = [] {
	std::array<const char *, fileTypeCount> all{};
	for (std::size_t i = 0; i < fileTypeCount; i++)
		all[i] = table[i].id;
	return all;
}();

const FileTypeInfo &matchObsRow()
{
	return table.back();
}

const FileTypeInfo *findRow(FileType type)
{
	for (const FileTypeInfo &row : table) {
		if (row.type == type)
			return &row;
	}
	return nullptr;
}

bool inSet(CodecSet set, const char *codecName)
{
	const CodecSet bit = codecBit(codecName);
	return set == anyCodec || (bit != 0 && (set & bit) == bit);
}

} // namespace

CodecSet codecBit(const char *codecName)
{
	return codecName ? bitOf(codecName) : 0;
}

bool FileTypeInfo::takesVideo(const char *codecName) const
{
	return inSet(videoCodecs, codecName);
}

bool FileTypeInfo::takesAudio(const char *codecName) const
{
	return inSet(audioCodecs, codecName);
}

const std::array<FileTypeInfo, fileTypeCount> &fileTypes()
{
	return table;
}

const FileTypeInfo &fileTypeInfo(FileType type)
{
	const FileTypeInfo *row = findRow(type);
	return row ? *row : matchObsRow();
}

const FileTypeInfo &writtenFileType(FileType type)
{
	const FileTypeInfo &row = fileTypeInfo(type);
	return row.namesAFile() ? row : fileTypeInfo(FileType::Mkv);
}

std::optional<FileType> fileTypeFromStoredNumber(int number)
{
	const FileTypeInfo *row = findRow(static_cast<FileType>(number));
	return row ? std::optional<FileType>(row->type) : std::nullopt;
}

int lowestStoredFileType()
{
	int lowest = int(table.front().type);
	for (const FileTypeInfo &row : table)
		lowest = std::min(lowest, int(row.type));
	return lowest;
}

int highestStoredFileType()
{
	int highest = int(table.front().type);
	for (const FileTypeInfo &row : table)
		highest = std::max(highest, int(row.type));
	return highest;
}

const char *fileTypeId(FileType type)
{
	return fileTypeInfo(type).id;
}

std::optional<FileType> fileTypeFromId(const QString &id)
{
	for (const FileTypeInfo &row : table) {
		if (id == QLatin1StringView(row.id))
			return row.type;
	}
	return std::nullopt;
}

const std::array<const char *, fileTypeCount> &fileTypeIdList()
{
	return ids;
}

QString fileTypeLabel(FileType type)
{
	const FileTypeInfo &row = fileTypeInfo(type);
	return row.labelKey ? moduleText(row.labelKey) : QString::fromUtf8(row.ownLabel);
}
