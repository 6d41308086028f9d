// SPDX-License-Identifier: GPL-2.0-or-later
#include "clip-steps.hpp"

#include "engine/clip-recording.hpp"
#include "control/recording-controller.hpp"

#include <QTest>

// Builds the fixed naming values, and drives one recording from its stop request to the end of
// finalisation: the request is noted on the target first, then sent to its clip, and Qt's event
// loop keeps running while the outcome is polled.
NamingContext engineNamingContext(const QString &name, bool isScene)
{
	NamingContext context;
	context.sourceName = name;
	context.sceneName = name;
	context.collectionName = QStringLiteral("Engine");
	context.startedAt = QDateTime(QDate(2026, 12, 16), QTime(9, 30, 0));
	context.sessionNumber = 1;
	context.clipNumber = 1;
	context.isScene = isScene;
	return context;
}

bool stopAndFinishTarget(RecordingController &controller, RecordingTarget &target,
			 const std::function<bool()> &onceStopped)
{
	target.life.requestStop(monotonicNow());
	target.life.clip()->requestStop();
	// However long a loaded or sanitized machine takes to stop.
	constexpr int patienceMs = 120000;
	if (onceStopped) {
		ClipRecording &clip = *target.life.clip();
		if (!QTest::qWaitFor([&clip]() { return clip.hasStopped(); }, patienceMs) || !onceStopped())
			return false;
	}
	// Each poll runs another finalisation pass; a true result means one is still pending.
	return QTest::qWaitFor([&controller]() { return !controller.finishStoppedRecordings(false); }, patienceMs);
}
