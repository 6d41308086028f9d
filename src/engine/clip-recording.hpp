// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "engine/clip-options.hpp"
#include "engine/encoder-settings.hpp"
#include "engine/level-accumulator.hpp"
#include "engine/video-frame-span.hpp"
#include "files/folder-handle.hpp"
#include "files/naming-pattern.hpp"
#include "files/path-reservation.hpp"
#include "files/take-manifest.hpp"
#include "files/take-timeline.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

struct ClipHandles;
struct TimecodeJob;
struct FileStepJob;
class ClipRecording;
struct MeterRelay;
struct calldata;
typedef struct calldata calldata_t;
struct encoder_packet;
struct obs_source;
typedef struct obs_source obs_source_t;
struct obs_canvas;
typedef struct obs_canvas obs_canvas_t;
struct audio_output;
typedef struct audio_output audio_t;

// What one clip is started from, passed whole.
struct ClipStart {
	// The scene or source to record; the clip takes a reference of its own.
	obs_source_t *source = nullptr;
	ClipRequest request;
	// The OBS profile's encoder settings, when they were read already (what
	// a MatchObsRecording clip follows); borrowed for the start. Null: a
	// clip that follows OBS's recording reads OBS's current profile.
	const ProfileEncoderSettings *profile = nullptr;
};

// Starts recording `start.source` as `start.request` says; on false
// `errorText` says why and every object made so far is released with the
// clip recording.
bool startClipRecording(ClipRecording &recording, const ClipStart &start, QString *errorText);

// One clip of one target: the recording of one scene or source into one
// file (or HLS folder), with everything it needs in libobs. Owned by its
// target's record; destroying it removes its callbacks and releases every
// object in a fixed order (ClipHandles), or gives them up whole for someone
// else to release (takeHandles). What the controller asks of a clip is
// virtual, so that the controller's tests can play clips without libobs.
class ClipRecording {
public:
	ClipRecording();
	virtual ~ClipRecording();
	ClipRecording(const ClipRecording &) = delete;
	ClipRecording &operator=(const ClipRecording &) = delete;

	// Monitoring, pause and stop (output-monitor.cpp); user-interface thread.
	virtual void requestStop();
	virtual void setPaused(bool pause);
	virtual void detachOutput();
	virtual void releaseSources();
	bool hasStopped() const { return stopped.load(); }
	bool hasWrittenVideo() const { return videoWritten.load(); }
	int32_t outputStopCode() const { return stopCode.load(); }
	int64_t lastVideoPacketAt() const { return lastVideoPacketTime.load(); }
	int64_t writtenSeconds() const { return videoSeconds.load(); }
	virtual uint64_t bytesSentSoFar() const;
	// The clip's own video output: frames it skipped because the encoder
	// fell behind, and all it handed the encoder (libobs's figures).
	virtual uint32_t canvasSkippedFrames() const;
	virtual uint32_t canvasTotalFrames() const;
	// The same two figures as they were at the first call, which the
	// controller makes when it first sees the stop: the canvas goes on
	// counting while the file is finished, frames the file never had.
	struct FrameCounts {
		uint32_t skipped = 0;
		uint32_t total = 0;
	};
	FrameCounts frameCountsAtStop() const;
	// The figures so far: live while it records, those at its stop after.
	FrameCounts frameCounts() const;
	virtual bool sourceRemoved() const;
	virtual bool sourceSizeChanged() const;
	// A chapter named `chapterName` at the frame being rendered, where the
	// clip's writer takes chapters while it records; false where it does not.
	virtual bool addChapter(const QString &chapterName);

	// Finalisation (clip-finalisation.cpp). After the stop and the timecode
	// step, the file step: the finished file is checked and moved into
	// place under its reserved name, or removed when no video reached it.
	// Its file work runs on a thread of its own; Pending while it runs, for
	// the controller to ask again on its next pass. On Failed `errorText`
	// says why.
	enum class FileStep { Pending, Saved, Discarded, Failed };
	virtual FileStep fileStep(QString *errorText);
	// Removes what the clip recorded, whatever it holds; false when it
	// could not.
	bool discardRecording();
	virtual QString stopErrorText() const;
	virtual QString savedPath() const;
	virtual QString reviewPath() const;
	virtual QString recordingNotes() const;
	// Records how the clip ended in its working folder's manifest, if the
	// folder is still there; a take with an outcome is never recovered.
	virtual void recordOutcome(TakeOutcome outcome);

	// Audio (clip-audio.cpp).
	virtual void refreshClipSceneAudio();
	uint64_t audioGapMilliseconds() const;
	// The clip's file has an audio track; still known once the handles are
	// given up.
	bool recordsAudio() const { return audioEncoded; }
	// A scene is drawn into the clip's canvas through a scene renderer.
	bool usesSceneRenderer() const;

	// Gives up everything the clip holds in libobs, for the caller to
	// release, on any thread: the output's callbacks and the meter tap,
	// which write into this object, are removed first. An output the clip
	// did not see stop is force-stopped when the handles are released, and
	// the clip then leaves its working folder to that output's writer. The
	// clip keeps an empty set, and answers from then on as one whose output
	// is detached and whose sources are released.
	std::unique_ptr<ClipHandles> takeHandles();

	// Libobs callbacks; `param` is the clip recording.
	static void onPacket(obs_output_t *output, struct encoder_packet *packet, struct encoder_packet_time *time,
			     void *param);
	static void onStop(void *param, calldata_t *data);

	// What the card's meter reads while the meter tap is connected
	// (audio-feeds.cpp).
	LevelAccumulator meterLevels;
	uint64_t audioChannels = 0;
	bool meterConnected = false;
	// The reserved final name: output folder, base name, extension, final
	// path, next number and the lock marker that holds it.
	PathReservation reservation;
	QByteArray name;
	QString workingFolder;
	QString workingFile;
	// Held from the working folder's making, to find it if it moves.
	FolderHandle workingFolderHandle;
	// What the working folder's manifest says about this take.
	TakeManifest take;
	QStringList notes;
	bool isHls = false;
	// What the output handed its writer, read when it is let go of.
	uint64_t sentBytes = 0;
	uint32_t sourceWidth = 0;
	uint32_t sourceHeight = 0;

	// Written on OBS's output threads, read on the user-interface thread.
	std::atomic<bool> stopped{false};
	std::atomic<int32_t> stopCode{0};
	std::atomic<bool> videoWritten{false};
	std::atomic<int64_t> firstVideoByteMark{0};
	std::atomic<int64_t> lastVideoPacketTime{0};
	int64_t firstVideoDts = 0; // touched only by onPacket
	// Where the clip lies in time; the take's timeline places it by this.
	VideoFrameSpan frameSpan;
	// The saved file holds its own start timecode; the take's timeline then
	// names its frames by it, and otherwise counts them from zero.
	bool fileHasTimecode = false;

	// After the output stopped, before the move into place: a file whose
	// type takes it is given its start timecode `frameOfDay` at `rate`
	// (clip-timecode.cpp), on a thread of its own. True while that runs;
	// a failure leaves the file as it was and says why in the notes.
	virtual bool timecodeStepPending(int64_t frameOfDay, FrameRate rate);
	std::atomic<int64_t> videoSeconds{0};

private:
	// The engine's own ways in: what starts a clip builds its handles; the
	// preview reads its canvas; the meter taps its encoder's audio.
	friend bool startClipRecording(ClipRecording &recording, const ClipStart &start, QString *errorText);
	friend obs_canvas_t *clipCanvas(const ClipRecording &recording);
	friend void setMeterTap(ClipRecording &recording, bool enabled);
	friend std::unique_ptr<MeterRelay> cutOffMeterTap(ClipRecording &recording, audio_t **audio);

	enum class FolderPlace { Unchanged, Moved, Gone };
	FolderPlace followWorkingFolder();
	// The working file's name in `folder`, where its folder may be now.
	QString workingFileIn(const QString &folder) const;
	bool startFileJob(QString *errorText);
	FileStep takeFileJobResult(QString *errorText);
	FileStep endFileStep(FileStep step);
	void removeOutputCallbacks();
	bool outputNotFinished() const;
	void letGoOfUnfinishedOutput();

	// Never null: an empty set before the start and after takeHandles.
	std::unique_ptr<ClipHandles> handles;
	// The audio output the first track's encoder reads and the meter taps:
	// the private one in `handles` or OBS's main audio; not owned. Its mix
	// is the OBS track that first track records.
	audio_t *encoderAudio = nullptr;
	size_t encoderAudioMix = 0;
	// What the meter tap writes through while it is connected.
	std::unique_ptr<MeterRelay> meterRelay;
	bool audioEncoded = false;
	// Its output was given up before it stopped: its writer may still be
	// writing into the working folder, which then stays as it is.
	bool gaveUpRunningOutput = false;
	// The start timecode step: shared with its thread, which may outlive
	// the clip; `timecodeDone` once its outcome was taken.
	std::shared_ptr<TimecodeJob> timecodeJob;
	bool timecodeDone = false;
	// The file step: shared with its thread like the timecode step's; its
	// outcome once it ended without one, or before it needed one.
	std::shared_ptr<FileStepJob> fileJob;
	FileStep lastFileStep = FileStep::Pending;
	// Taken once, by whichever reader comes first after the stop.
	mutable std::optional<FrameCounts> countsAtStop;
	bool workingFolderMoved = false;
	// The file step took the working folder away with the take.
	bool workingFolderCleared = false;
};

std::unique_ptr<ClipRecording> createClipRecording();

// The clip's canvas, borrowed; null once its handles are given up.
obs_canvas_t *clipCanvas(const ClipRecording &recording);

// Steady-clock nanoseconds, the time base of every monotonic field.
int64_t monotonicNow();
