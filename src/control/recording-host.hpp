// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "control/dashboard-item.hpp"
#include "control/plugin-settings.hpp"
#include "control/recording-target.hpp"
#include "engine/clip-options.hpp"
#include "engine/encoder-settings.hpp"
#include "engine/obs-recording-watch.hpp"
#include "engine/program-switch-watch.hpp"
#include "files/naming-pattern.hpp"
#include "files/take-timeline.hpp"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ClipRecording;
class HeldSource;

// Everything the recording controller asks of OBS and of the engine. The
// plug-in answers from libobs and the front-end (ObsRecordingHost); a test
// plays OBS by answering itself, so the controller's rules run without OBS.
class RecordingHost {
public:
	virtual ~RecordingHost() = default;

	// The scenes and video sources offered now, sorted.
	virtual DashboardItems listItems() = 0;
	// A source's video size; FrameSize() when no such source exists.
	virtual FrameSize sourceSize(const QString &uuid) = 0;
	// Keeps the source marked showing, so that OBS activates it while a
	// target waits for its first frame; `held` releases it.
	virtual void keepShowing(const QString &uuid, HeldSource &held) = 0;
	// The source `held` keeps showing was removed from OBS.
	virtual bool isRemoved(const HeldSource &held) = 0;

	virtual bool recordingActive() = 0;
	virtual bool recordingPaused() = 0;
	// Starts OBS's own recording (a run begun with "Start both").
	virtual void startRecording() = 0;
	// The file type OBS's own recording writes (what "Match OBS" follows).
	virtual FileType recordingFileType() = 0;
	// The video encoders OBS offers for recording on this machine.
	virtual std::vector<VideoEncoderOffer> videoEncoders() = 0;
	// Whether the encoder has a bitrate of its own to set (its properties
	// list one); a card's bitrate means nothing to one that has none.
	virtual bool videoEncoderTakesBitrate(const QByteArray &id) = 0;
	// Frames OBS's renderer missed since OBS started, for all of OBS.
	virtual uint32_t laggedFrames() = 0;

	virtual QString currentSceneName() = 0;
	// The program transition's length; 0 for a cut.
	virtual int64_t transitionDurationNs() = 0;
	// The main canvas's frame rate, which the take's timeline counts in.
	virtual FrameRate canvasFrameRate() = 0;
	// Where OBS's program switched to the scene it now announces: the first
	// frame of the transition that led to it.
	virtual int64_t programSwitchedAt() = 0;
	// Follows OBS's transitions as they are now, so that a switch is placed
	// where it began whenever OBS gets round to announcing it.
	virtual void followProgramTransitions() = 0;
	// OBS's own recording, watched from its start to its stop so that a
	// take's timeline can place it.
	virtual void watchObsRecording() = 0;
	virtual void obsRecordingStopping() = 0;
	virtual void endObsRecordingWatch() = 0;
	virtual ObsRecordingSpan obsRecordingSpan() = 0;
	// A chapter in OBS's own recording at the frame being rendered; false
	// when it is not recording or its writer takes no chapters.
	virtual bool addRecordingChapter(const QString &name) = 0;
	virtual QString currentCollectionName() = 0;
	// Asks OBS to save the scene collection (the settings live in it).
	virtual void requestSave() = 0;

	// Steady-clock nanoseconds.
	virtual int64_t now() = 0;
	// When the frame OBS rendered last was rendered, on the same clock: what
	// a marker asked for now marks, as OBS's writers place chapters.
	virtual int64_t lastRenderedFrameAt() = 0;

	// Starts recording the source into a new clip; null with `errorText`
	// saying why (empty when the source is gone) when it cannot.
	virtual std::unique_ptr<ClipRecording> startClip(const QString &uuid, const ClipRequest &request,
							 QString *errorText) = 0;
};

// OBS itself, through libobs, the front-end and the engine.
class ObsRecordingHost : public RecordingHost {
public:
	DashboardItems listItems() override;
	FrameSize sourceSize(const QString &uuid) override;
	void keepShowing(const QString &uuid, HeldSource &held) override;
	bool isRemoved(const HeldSource &held) override;
	bool recordingActive() override;
	bool recordingPaused() override;
	void startRecording() override;
	FileType recordingFileType() override;
	std::vector<VideoEncoderOffer> videoEncoders() override;
	bool videoEncoderTakesBitrate(const QByteArray &id) override;
	uint32_t laggedFrames() override;
	QString currentSceneName() override;
	int64_t transitionDurationNs() override;
	FrameRate canvasFrameRate() override;
	int64_t programSwitchedAt() override;
	void followProgramTransitions() override;
	void watchObsRecording() override;
	void obsRecordingStopping() override;
	void endObsRecordingWatch() override;
	ObsRecordingSpan obsRecordingSpan() override;
	bool addRecordingChapter(const QString &name) override;
	QString currentCollectionName() override;
	void requestSave() override;
	int64_t now() override;
	int64_t lastRenderedFrameAt() override;
	std::unique_ptr<ClipRecording> startClip(const QString &uuid, const ClipRequest &request,
						 QString *errorText) override;

private:
	ObsRecordingWatch obsRecording;
	ProgramSwitchWatch programSwitches;
	SortedHostItems offeredItems;
};
