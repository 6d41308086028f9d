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

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>

class AudioCaptureBuffer;
class ClipRecording;
class SceneAudioSourceList;
struct calldata;
typedef struct calldata calldata_t;
struct encoder_packet;
struct obs_source;
typedef struct obs_source obs_source_t;
struct obs_canvas;
typedef struct obs_canvas obs_canvas_t;
struct obs_encoder;
typedef struct obs_encoder obs_encoder_t;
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
// target's record; destroying it releases every object in a fixed order.
// What the controller asks of a clip is virtual, so that the controller's
// tests can play clips without libobs.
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
	virtual uint32_t canvasSkippedFrames() const;
	virtual bool sourceRemoved() const;
	virtual bool sourceSizeChanged() const;

	// Finalisation (clip-finalisation.cpp).
	virtual bool moveIntoPlace(QString *errorText);
	bool fileEndsEarly(QString *errorText) const;
	virtual bool discardRecording();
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

	// Libobs callbacks; `param` is the clip recording.
	static void onPacket(obs_output_t *output, struct encoder_packet *packet, struct encoder_packet_time *time,
			     void *param);
	static void onStop(void *param, calldata_t *data);
	static void onSceneMixTick(void *param, size_t mixIndex, struct audio_data *data);

	// Set up by startClipRecording (clip-recording.cpp); read by the other parts.
	obs_source_t *source = nullptr;
	obs_source_t *sceneRenderer = nullptr;
	obs_canvas_t *canvas = nullptr;
	obs_output_t *output = nullptr;
	obs_encoder_t *videoEncoder = nullptr;
	obs_encoder_t *audioEncoder = nullptr;
	audio_t *privateAudio = nullptr;
	audio_t *sceneMixAudio = nullptr;
	std::unique_ptr<AudioCaptureBuffer> audioCapture;
	std::unique_ptr<SceneAudioSourceList> sceneAudioSources;
	// What the card's meter reads while the meter tap is connected
	// (audio-feeds.cpp).
	LevelAccumulator meterLevels;
	audio_t *encoderAudio = nullptr;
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
	std::atomic<int64_t> videoSeconds{0};

private:
	enum class FolderPlace { Unchanged, Moved, Gone };
	FolderPlace followWorkingFolder();
	// The working file's name in `folder`, where its folder may be now.
	QString workingFileIn(const QString &folder) const;
	bool saveWorkingFile(QString *errorText);
	void releaseAudioPath();
	void removeEmptyWorkingFolder();
};

std::unique_ptr<ClipRecording> createClipRecording();

// Creates and binds the H.264 encoder and starts the output; `settings`, when
// given, replaces the defaults.
bool startVideoEncoder(ClipRecording &recording, const char *encoderTypeId, VideoEncoderKind kind, QString *errorText,
		       obs_data_t *settings = nullptr);

obs_canvas_t *clipCanvas(const ClipRecording &recording);

// Steady-clock nanoseconds, the time base of every monotonic field.
int64_t monotonicNow();
