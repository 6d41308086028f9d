// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// For the tests that need a state of the controller no command makes: a
// clip the test started itself and hands over, a stop that was never
// confirmed, a record in a given condition. Everything else a test does
// goes through the controller's commands, as the dock's would.
#include "control/recording-controller.hpp"
#include "engine/clip-recording.hpp"

// A record whose last clip (a bare one, without libobs) ended so; with
// `restart`, it was stopped for a new size of its source.
inline void endClip(RecordingTarget &target, ClipOutcome outcome, bool restart = false)
{
	target.life.begin(createClipRecording(), 0);
	target.life.requestStop(0, restart);
	target.life.end(outcome);
}

// The running clip's stop was asked for at `at`, as if long ago.
inline void askedToStopAt(RecordingTarget &target, int64_t at)
{
	std::unique_ptr<ClipRecording> clip = target.life.end(ClipOutcome::Stopped);
	target.life.begin(std::move(clip), 0);
	target.life.requestStop(at);
}

// The watch over the clip the finishing gave up on ran out long ago.
inline void endLateWatch(RecordingTarget &target)
{
	std::unique_ptr<ClipRecording> clip = target.life.dropLateClip();
	target.life.begin(std::move(clip), 0);
	target.life.requestStop(0);
	target.life.end(ClipOutcome::Failed, 1);
}

struct ControllerTestAccess {
	// The target's record, made when missing.
	static RecordingTarget &target(RecordingController &controller, const QString &uuid)
	{
		return controller.targetRecords[uuid];
	}
	static RecordingTargets &targets(RecordingController &controller) { return controller.targetRecords; }
	static std::vector<RecordingTarget> &backgroundTargets(RecordingController &controller)
	{
		return controller.offDashboardTargets;
	}
	static RunState &run(RecordingController &controller) { return controller.runState; }
	static FreeSpaceWatch &freeSpace(RecordingController &controller) { return controller.freeSpaceWatch; }
	static uint32_t &savedCount(RecordingController &controller) { return controller.savedInRun; }
	static int32_t &runNumber(RecordingController &controller) { return controller.runCounter; }
	static QString &runPattern(RecordingController &controller) { return controller.activeRunPattern; }
	static QString &runSceneName(RecordingController &controller) { return controller.runSceneName; }
	static QDateTime &runStartedAt(RecordingController &controller) { return controller.runStartTime; }
	static QString &resultText(RecordingController &controller) { return controller.result; }
	static DashboardItems &offeredItems(RecordingController &controller) { return controller.offeredItems; }
	static QSet<QString> &selection(RecordingController &controller) { return controller.selection; }
	static QHash<QString, QString> &overrides(RecordingController &controller) { return controller.overrides; }
	// A card's options as loaded, which the commands would refuse (an
	// encoder this machine lacks).
	static QHash<QString, TargetOptions> &cardOptions(RecordingController &controller)
	{
		return controller.cardOptions;
	}
	static uint32_t &generation(RecordingController &controller) { return controller.loadGeneration; }
	static uint32_t notWrittenCount(const RecordingController &controller) { return controller.notWrittenCount; }
	static void showResult(RecordingController &controller, const QString &text, bool isRunSummary)
	{
		controller.showResult(text, isRunSummary);
	}
	static void shutdown(RecordingController &controller, ShutdownReason reason)
	{
		controller.shutdownRecordings(reason);
	}
	static void setOutputFolder(RecordingController &controller, const QString &folder)
	{
		controller.runOutputFolder = folder;
		controller.outputFolderVerified = false;
	}
	static bool checkOutputFolder(RecordingController &controller) { return controller.checkOutputFolder(); }
	static bool outputFolderVerified(const RecordingController &controller)
	{
		return controller.outputFolderVerified;
	}
	static void rememberRunFolder(RecordingController &controller) { controller.rememberRunFolder(); }
	static QString statusLine(const RecordingController &controller, const QString &notes)
	{
		return controller.statusLine(notes);
	}
};
