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
	bool saved;
	const char *status;
	int64_t clipStartedAt;
	int64_t lastVideo;
	bool selected;
	bool recording;
	bool paused;
	TargetState state;
	const char *detail;
};

const char *const stall = "No encoded video has arrived in the last 3 seconds.";

using S = TargetState;

// Columns: record, clip, stopping, attention, restart, saved, status, started, last video, selected, recording,
// paused.
const Case cases[] = {
	{"no record", false, false, false, false, false, false, "", 0, 0, true, true, false, S::Selected, ""},
	{"finishing beats everything", true, true, true, true, true, true, "s", 0, 0, true, true, true, S::Finishing,
	 "s"},
	{"paused clip", true, true, false, false, false, false, "s", now, now, true, true, true, S::Paused, "s"},
	{"just over 3 s without video", true, true, false, false, false, false, "s", now - 3 * second - 1, 0, true,
	 true, false, S::NoNewVideo, stall},
	{"exactly 3 s is still starting", true, true, false, false, false, false, "s", now - 3 * second, 0, true, true,
	 false, S::Starting, "s"},
	{"a recent packet", true, true, false, false, false, false, "s", now - 60 * second, now - second, true, true,
	 false, S::Recording, "s"},
	{"an old packet", true, true, false, false, false, false, "s", now - 60 * second, now - 4 * second, true, true,
	 false, S::NoNewVideo, stall},
	{"needs attention", true, false, false, true, true, false, "Broken", 0, 0, true, true, false, S::NeedsAttention,
	 "Broken"},
	{"restarting", true, false, false, false, true, true, "Saved", 0, 0, true, true, false, S::Restarting,
	 "Waiting for the new resolution to settle"},
	{"restart after the run", true, false, false, false, true, true, "Saved", 0, 0, true, false, false, S::Saved,
	 "Saved"},
	{"paused without clip", true, false, false, false, false, false, "x", 0, 0, true, true, true, S::Paused, "x"},
	{"empty status", true, false, false, false, false, false, "", 0, 0, true, true, false, S::Selected, ""},
	{"saved with notes", true, false, false, false, false, true,
	 "Saved\nAudio timing gaps (12 ms). Review this file.", 0, 0, true, false, false, S::Saved,
	 "Saved\nAudio timing gaps (12 ms). Review this file."},
	// The record says whether the clip was saved, whatever language its text is in.
	{"saved in another language", true, false, false, false, false, true, "Enregistré", 0, 0, false, false, false,
	 S::Saved, "Enregistré"},
	{"a text reading Saved is no save", true, false, false, false, false, false, "Saved", 0, 0, false, false, false,
	 S::Stopped, "Saved"},
	{"waiting during a run", true, false, false, false, false, false, "Waiting for video", 0, 0, true, true, false,
	 S::Waiting, "Waiting for video"},
	{"deselected during a run", true, false, false, false, false, false, "Waiting for video", 0, 0, false, true,
	 false, S::Stopped, "Waiting for video"},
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
		target.saved = c.saved;
		target.status = QString::fromUtf8(c.status);
		target.clipStartedAt = c.clipStartedAt;
		const TargetStatus derived =
			deriveTargetState(c.record ? &target : nullptr, c.selected, c.recording, c.paused, now);
		QVERIFY2(
			derived.state == c.state,
			qPrintable(
				QStringLiteral("%1: state %2").arg(QString::fromUtf8(c.name)).arg(int(derived.state))));
		QVERIFY2(derived.detail == QString::fromUtf8(c.detail),
			 qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(c.name), derived.detail)));
	}
}

QTEST_GUILESS_MAIN(TestTargetState)
#include "test-target-state.moc"
