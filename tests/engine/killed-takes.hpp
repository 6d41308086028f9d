// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The clips the killed-recording test has a recording process record at the
// same time before it kills that process: one per file type whose writer
// outlives the process (as when only OBS dies), and one per file type whose
// ffmpeg writer is killed with it (as in a power cut). The name is the
// clip's target name and its file's base name.

#include "files/naming-pattern.hpp"

struct KilledTake {
	const char *name;
	FileType type;
	bool scene;
	bool writerKilled;
};

// The clips start one after another on a busy machine, over several seconds;
// the test kills the process nine seconds after the last one started, so the
// clips whose writers outlive it start last, the scene last of all.
inline constexpr KilledTake killedTakes[] = {
	// The hybrid writers run inside OBS, so they die with it either way.
	{"Power cut MKV", FileType::Mkv, false, true},
	{"Power cut fragmented MP4", FileType::FragmentedMp4, false, true},
	{"Power cut fragmented MOV", FileType::FragmentedMov, false, true},
	{"Power cut standard MP4", FileType::StandardMp4, false, true},
	{"Power cut standard MOV", FileType::StandardMov, false, true},
	{"Power cut FLV", FileType::Flv, false, true},
	{"Power cut MPEG-TS", FileType::MpegTs, false, true},
	{"Power cut HLS", FileType::Hls, false, true},
	{"Camera MKV", FileType::Mkv, false, false},
	{"Camera fragmented MP4", FileType::FragmentedMp4, false, false},
	{"Camera fragmented MOV", FileType::FragmentedMov, false, false},
	{"Camera hybrid MP4", FileType::HybridMp4, false, false},
	{"Camera hybrid MOV", FileType::HybridMov, false, false},
	{"Camera standard MP4", FileType::StandardMp4, false, false},
	{"Camera standard MOV", FileType::StandardMov, false, false},
	{"Camera FLV", FileType::Flv, false, false},
	{"Camera MPEG-TS", FileType::MpegTs, false, false},
	{"Camera HLS", FileType::Hls, false, false},
	{"Stage MKV", FileType::Mkv, true, false},
};
