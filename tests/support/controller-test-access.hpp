// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// For the tests that need a state of the controller no command makes: a
// clip the test started itself and hands over, a stop that was never
// confirmed, a record in a given condition. Everything else a test does
// goes through the controller's commands, as the dock's would.
#include "control/recording-controller.hpp"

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
