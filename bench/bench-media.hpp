// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <functional>

class HeadlessObs;
struct obs_source;
typedef struct obs_source obs_source_t;
struct obs_scene;
typedef struct obs_scene obs_scene_t;

// Sets OBS's main video to 640x360 at 30 fps, so that OBS's own recording
// and every scene have the same size as the clips.
bool resetMainVideo(QString *error);

// Starts a headless libobs at 640x360 with the plug-in's scene renderer,
// runs `body`, shuts libobs down and says how many of its allocations were
// left. Returns the program's exit code; errors are printed after `program`.
int runInHeadlessObs(const char *program, const std::function<bool(const HeadlessObs &obs, QString *error)> &body);

// Writes a 20 s clip with a moving test pattern (640x360, 30 fps, H.264)
// and a 440 Hz tone (48 kHz, AAC) to `path` with ffmpeg.
bool writeTestMedia(const QString &path, QString *error);

// The media every path records, playing `path` in a loop on OBS's main
// output channel 0 (the program), and a scene holding it. Owns both and
// takes them out of the program and the scene again before releasing them.
class BenchMedia {
public:
	BenchMedia() = default;
	~BenchMedia();
	BenchMedia(const BenchMedia &) = delete;
	BenchMedia &operator=(const BenchMedia &) = delete;

	// Waits up to 10 s for the first video frame.
	bool create(const QString &path, QString *error);

	obs_source_t *source() const { return media; }
	obs_source_t *sceneSource() const;

private:
	obs_source_t *media = nullptr;
	obs_scene_t *scene = nullptr;
};
