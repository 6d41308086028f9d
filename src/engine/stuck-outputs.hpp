// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "files/marker-lock.hpp"

#include <QString>

#include <memory>

struct ClipHandles;
struct MeterRelay;
struct audio_output;
typedef struct audio_output audio_t;

// A clip's libobs objects whose output did not stop when asked: its writer
// stopped answering (a dead network share, a hung USB disk, a writer
// process that no longer reads). Releasing such an output waits in libobs
// for the writer without a bound, so it is released on a thread of its own.
struct StuckOutput {
	std::unique_ptr<ClipHandles> handles;
	// The clip's meter tap, cut off from the clip and still connected to
	// `meterAudio` (null: none).
	std::unique_ptr<MeterRelay> meterRelay;
	audio_t *meterAudio = nullptr;
	// Where its writer writes, which names the writer's process.
	QString workingFolder;
	QString workingFile;
	// The lock marker of the clip's reserved name, on the same disk as the
	// working folder, where closing it may wait as long: let go of last.
	std::unique_ptr<MarkerLock> nameLock;
};

// Releases it on a thread of its own; returns at once.
void releaseStuckOutput(StuckOutput stuck);

struct OutputRelease;

// The libobs objects of a clip whose output stopped, released where its file
// step runs, before it: destroying an output waits for its writer to finish
// the file (OBS's obs-ffmpeg-mux writes the file's end after the output
// reported its stop), and the encoders, canvas and audio output join their
// threads, all of which OBS's user-interface thread need not wait for.
// Counted with the stuck outputs from the moment it is made, so that OBS's
// exit and a profile switch wait for it, and wake or end its writer, within
// their bound. Released once, by release() or at the latest when destroyed.
class FinishedHandles {
public:
	FinishedHandles(std::unique_ptr<ClipHandles> handles, const QString &workingFolder, const QString &workingFile);
	~FinishedHandles();
	FinishedHandles(const FinishedHandles &) = delete;
	FinishedHandles &operator=(const FinishedHandles &) = delete;

	void release();

private:
	std::unique_ptr<ClipHandles> handles;
	std::shared_ptr<OutputRelease> entry;
};

// OBS closes or switches profile: OBS's own shutdown destroys every output
// still listed, and its media threads must be free by then. The writer
// processes of the outputs still being released (OBS's obs-ffmpeg-mux, for
// MKV, MP4/MOV, MPEG-TS and HLS) are woken (SIGCONT) and, when that does not
// free them within half of `timeoutMs`, ended (SIGKILL); their releases are
// waited for up to `timeoutMs` in all. True when none is left. A writer
// inside OBS (hybrid MP4/MOV, FLV) that the file system holds cannot be
// freed: its release goes on.
bool endStuckOutputs(int timeoutMs);

// How many are still being released.
int stuckOutputCount();
