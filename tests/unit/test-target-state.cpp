// SPDX-License-Identifier: GPL-2.0-or-later
// What each dashboard entry says about its target, from the record and the
// run, in the order the rules apply.
#include "control/target-state.hpp"
#include "engine/audio-capture.hpp"
#include "engine/clip-recording.hpp"
#include "engine/scene-audio.hpp"

#include <QTest>

namespace {

constexpr int64_t second = 1'000'000'000;
constexpr int64_t now = 100 * second;

struct Case {
	const char *name;
	bool record;
	bool clip;
	bool stopping;
	bool attention;
	bool restartPending;
	const char *status;
	int64_t clipStartedAt;
	int64_t lastVideo;
	bool selected;
	bool recording;
	bool paused;
	const char *state;
	const char *detail;
};

const char *const stall = "No encoded video has arrived in the last 3 seconds.";

// Columns: record, clip, stopping, attention, restart, status, started, last video, selected, recording, paused.
const Case cases[] = {
	{"no record", false, false, false, false, false, "", 0, 0, true, true, false, "Selected", ""},
	{"finishing beats everything", true, true, true, true, true, "s", 0, 0, true, true, true, "Finishing", "s"},
	{"paused clip", true, true, false, false, false, "s", now, now, true, true, true, "Paused", "s"},
	{"just over 3 s without video", true, true, false, false, false, "s", now - 3 * second - 1, 0, true, true,
	 false, "No new video", stall},
	{"exactly 3 s is still starting", true, true, false, false, false, "s", now - 3 * second, 0, true, true, false,
	 "Starting", "s"},
	{"a recent packet", true, true, false, false, false, "s", now - 60 * second, now - second, true, true, false,
	 "Recording", "s"},
	{"an old packet", true, true, false, false, false, "s", now - 60 * second, now - 4 * second, true, true, false,
	 "No new video", stall},
	{"needs attention", true, false, false, true, true, "Broken", 0, 0, true, true, false, "Needs attention",
	 "Broken"},
	{"restarting", true, false, false, false, true, "Saved", 0, 0, true, true, false, "Restarting",
	 "Waiting for the new resolution to settle"},
	{"restart after the run", true, false, false, false, true, "Saved", 0, 0, true, false, false, "Saved", "Saved"},
	{"paused without clip", true, false, false, false, false, "x", 0, 0, true, true, true, "Paused", "x"},
	{"empty status", true, false, false, false, false, "", 0, 0, true, true, false, "Selected", ""},
	{"saved with notes", true, false, false, false, false, "Saved\nAudio timing gaps (12 ms). Review this file.", 0,
	 0, true, false, false, "Saved", "Saved\nAudio timing gaps (12 ms). Review this file."},
	{"first line must be exactly Saved", true, false, false, false, false, "Saved twice", 0, 0, false, false, false,
	 "Stopped", "Saved twice"},
	{"waiting during a run", true, false, false, false, false, "Waiting for video", 0, 0, true, true, false,
	 "Waiting", "Waiting for video"},
	{"deselected during a run", true, false, false, false, false, "Waiting for video", 0, 0, false, true, false,
	 "Stopped", "Waiting for video"},
};

} // namespace

class TestTargetState : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void statesApplyInOrder();
};

void TestTargetState::statesApplyInOrder()
{
	for (const Case &c : cases) {
		RecordingTarget target;
		if (c.clip) {
			target.clipRecording = createClipRecording();
			target.clipRecording->lastVideoPacketTime = c.lastVideo;
		}
		target.stopping = c.stopping;
		target.attention = c.attention;
		target.restartPending = c.restartPending;
		target.status = QString::fromUtf8(c.status);
		target.clipStartedAt = c.clipStartedAt;
		const TargetState derived =
			deriveTargetState(c.record ? &target : nullptr, c.selected, c.recording, c.paused, now);
		QVERIFY2(derived.state == QString::fromUtf8(c.state),
			 qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(c.name), derived.state)));
		QVERIFY2(derived.detail == QString::fromUtf8(c.detail),
			 qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(c.name), derived.detail)));
	}
}

QTEST_GUILESS_MAIN(TestTargetState)
#include "test-target-state.moc"
