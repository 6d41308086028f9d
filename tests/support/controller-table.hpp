// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The played OBS the controller's unit tests run against: a host that
// offers the items, answers for OBS's own recording, keeps the clock and
// starts clips that do what each case needs.
#include "control/recording-controller.hpp"
#include "engine/clip-recording.hpp"

#include <obs-frontend-api.h>
#include <util/base.h>

#include <QTemporaryDir>

#include <functional>

#include <cstdarg>
#include <cstdio>

constexpr int64_t ms = 1'000'000;
inline const QString camUuid = QStringLiteral("u-cam");
inline const QString stageUuid = QStringLiteral("u-stage");
inline const QString wideUuid = QStringLiteral("u-wide");

// A clip that records nothing: it stops when asked (or not), says whether
// it wrote video, and reports its source's size changing when told to.
struct FakeClip : ClipRecording {
	bool stopsWhenAsked = true;
	bool writesVideo = true;
	bool sizeChanged = false;
	bool paused = false;
	bool stopAsked = false;
	// The chapters it was asked for; its writer takes them when set.
	QStringList chapters;
	bool takesChapters = true;
	QString finalPath;
	// Set: the move into place fails with this text.
	QString moveError;
	// What its video output reports: frames skipped, and all it handed on.
	uint32_t skipped = 0;
	uint32_t frames = 0;

	void requestStop() override
	{
		stopAsked = true;
		if (stopsWhenAsked)
			stopNow();
	}
	void stopNow()
	{
		videoWritten = writesVideo;
		stopped = true;
	}
	void setPaused(bool pause) override { paused = pause; }
	bool addChapter(const QString &chapterName) override
	{
		chapters.append(chapterName);
		return takesChapters;
	}
	void detachOutput() override {}
	void releaseSources() override {}
	uint64_t bytesSentSoFar() const override { return 0; }
	uint32_t canvasSkippedFrames() const override { return skipped; }
	uint32_t canvasTotalFrames() const override { return frames; }
	bool sourceRemoved() const override { return false; }
	bool sourceSizeChanged() const override { return sizeChanged; }
	// The passes its file step still runs for, as on a slow disk.
	int fileStepPasses = 0;
	FileStep fileStep(QString *error) override
	{
		if (fileStepPasses > 0) {
			fileStepPasses--;
			return FileStep::Pending;
		}
		if (!hasWrittenVideo())
			return FileStep::Discarded;
		if (moveError.isEmpty())
			return FileStep::Saved;
		*error = moveError;
		return FileStep::Failed;
	}
	QString stopErrorText() const override { return QString(); }
	QString savedPath() const override { return finalPath; }
	QString reviewPath() const override { return workingFile; }
	// What the clip noted (a timecode it could not add); no audio to have gaps in.
	QString recordingNotes() const override { return notes.join(QLatin1Char('\n')); }
	void recordOutcome(TakeOutcome) override {}
	void refreshClipSceneAudio() override {}
	// Its file is no real recording: it is given a timecode only where a
	// case made a real file for it.
	bool editsTimecode = false;
	bool timecodeStepPending(int64_t frameOfDay, FrameRate rate) override
	{
		return editsTimecode && ClipRecording::timecodeStepPending(frameOfDay, rate);
	}
};

// OBS as each case needs it. Sources are 1920x1080 unless `sizes` says
// otherwise; `missing` ones do not exist; `refusals` fail to start.
struct TableHost : RecordingHost {
	DashboardItems offered = {{stageUuid, QStringLiteral("Stage"), QStringLiteral("Scene"), true},
				  {wideUuid, QStringLiteral("Wide"), QStringLiteral("Scene"), true},
				  {camUuid, QStringLiteral("Cam"), QStringLiteral("Video Capture"), false}};
	QString programScene = QStringLiteral("Stage");
	int64_t transitionNs = 0;
	ObsRecordingSpan obsSpan;
	QHash<QString, FrameSize> sizes;
	QSet<QString> missing;
	QHash<QString, QString> refusals;
	bool obsRecording = false;
	bool obsPaused = false;
	int obsStarts = 0;
	int saves = 0;
	int keptShowing = 0;
	// Each read of the clock moves it on by `tick`.
	int64_t clock = 1000 * ms;
	int64_t tick = 0;
	// What every clip was started with, in order.
	std::vector<std::pair<QString, ClipRequest>> starts;
	bool clipsStopWhenAsked = true;
	int64_t rendered = 0;
	// The chapters OBS's own recording was asked for.
	QStringList obsChapters;
	// OBS's lagged-frame count.
	uint32_t lagged = 0;
	// The video encoders this pretend OBS offers.
	std::vector<VideoEncoderOffer> offeredEncoders{{"obs_x264", QStringLiteral("x264"), "h264"}};

	DashboardItems listItems() override { return offered; }
	FrameSize sourceSize(const QString &uuid) override
	{
		if (missing.contains(uuid))
			return FrameSize();
		return sizes.value(uuid, FrameSize{1920, 1080});
	}
	void keepShowing(const QString &, HeldSource &) override { keptShowing++; }
	bool isRemoved(const HeldSource &) override { return false; }
	bool recordingActive() override { return obsRecording; }
	bool recordingPaused() override { return obsPaused; }
	void startRecording() override { obsStarts++; }
	FileType recordingFileType() override { return FileType::Mkv; }
	std::vector<VideoEncoderOffer> videoEncoders() override { return offeredEncoders; }
	bool videoEncoderTakesBitrate(const QByteArray &) override { return true; }
	uint32_t laggedFrames() override { return lagged; }
	QString currentSceneName() override { return programScene; }
	int64_t transitionDurationNs() override { return transitionNs; }
	FrameRate canvasFrameRate() override { return {30, 1}; }
	int64_t programSwitchedAt() override { return clock; }
	void followProgramTransitions() override {}
	void watchObsRecording() override { obsSpan = {}; }
	void obsRecordingStopping() override {}
	void endObsRecordingWatch() override {}
	ObsRecordingSpan obsRecordingSpan() override { return obsSpan; }
	bool addRecordingChapter(const QString &chapterName) override
	{
		obsChapters.append(chapterName);
		return obsRecording && !obsPaused;
	}
	QString currentCollectionName() override { return QStringLiteral("Show"); }
	void requestSave() override { saves++; }
	int64_t now() override { return clock += tick; }
	// The frame rendered last: `rendered` when set, else the clock.
	int64_t lastRenderedFrameAt() override { return rendered != 0 ? rendered : clock; }
	std::unique_ptr<ClipRecording> startClip(const QString &uuid, const ClipRequest &request,
						 QString *errorText) override
	{
		starts.emplace_back(uuid, request);
		if (refusals.contains(uuid)) {
			*errorText = refusals.value(uuid);
			return nullptr;
		}
		auto clip = std::make_unique<FakeClip>();
		clip->stopsWhenAsked = clipsStopWhenAsked;
		clip->workingFile = request.outputFolder + QStringLiteral("/.tandrel-work/") + uuid;
		clip->finalPath = request.outputFolder + QStringLiteral("/") + uuid + QStringLiteral(".mkv");
		// Its first frame now; the test moves the last one on.
		clip->frameSpan.firstFrameAt = clock;
		clip->frameSpan.lastFrameAt = clock;
		return clip;
	}
	int startsOf(const QString &uuid) const
	{
		return int(std::count_if(starts.cbegin(), starts.cend(),
					 [&uuid](const auto &start) { return start.first == uuid; }));
	}
};

// Every line the controller logs while a case runs.
struct LogLines {
	QStringList lines;
	LogLines();
	~LogLines();
	LogLines(const LogLines &) = delete;
	LogLines &operator=(const LogLines &) = delete;
	bool hasWarning(const QString &text) const;

private:
	static void take(int level, const char *format, va_list args, void *param);
};

// A loaded controller on the played host, recording into a folder of its own.
struct Table {
	QTemporaryDir folder;
	TableHost host;
	RecordingController controller{&host};

	Table();
	// Puts a target on the dashboard, as "+ Add" does.
	void select(const QString &uuid);
	void pass() { controller.pass(); }
	// Moves the clock on and runs a pass.
	void passAfter(int64_t milliseconds)
	{
		host.clock += milliseconds * ms;
		pass();
	}
	// Changes the settings as the settings page does, between runs.
	void changeSettings(const std::function<void(PluginSettings &)> &change);
	const RecordingTarget &target(const QString &uuid) const { return controller.targets().at(uuid); }
	bool hasClip(const QString &uuid) const
	{
		const RecordingTarget *record = controller.target(uuid);
		return record && record->life.clip();
	}
	// The running clip of a target that has one.
	FakeClip &clip(const QString &uuid) const { return static_cast<FakeClip &>(*target(uuid).life.clip()); }
	// The clip the finishing gave up on, still watched.
	FakeClip &lateClip(const QString &uuid) const { return static_cast<FakeClip &>(*target(uuid).life.lateClip()); }
};
