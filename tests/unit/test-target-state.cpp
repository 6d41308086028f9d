// SPDX-License-Identifier: GPL-2.0-or-later
// What each dashboard entry says about its target, from the record and the
// run, in the order the rules apply.
#include "control/target-state.hpp"
#include "engine/audio-capture.hpp"
#include "engine/clip-recording.hpp"
#include "engine/scene-audio.hpp"

#include <QTest>

namespace {

// Times in this test are int64_t counts of nanoseconds, so one second is 1'000'000'000.
constexpr int64_t second = 1'000'000'000;
// A fixed time of 100 s is handed to deriveTargetState in place of a real clock, so rows on the
// edge of a limit give the same result on every run.
constexpr int64_t now = 100 * second;

// Where the record's clip life was brought, by its own steps.
enum class Reached {
	NoRecord,
	Idle,
	Recording,
	Stopping,
	StoppingForNewSize,
	Waiting,
	Saved,
	SavedRestartPending,
	Stopped,
	Failed,
	FailedAfterNewSize,
};

// Rows fill this struct by position. Swapping two neighbouring bools would still compile and
// quietly change what the rows test.
struct Case {
	const char *name;
	Reached reached;
	const char *detail;
	int64_t clipStartedAt;
	// Zero stands for no packet yet. With a start at 97 s and zero here, the row expects Starting;
	// read as a real time, zero would be 100 s old and count as a stall.
	int64_t lastVideo;
	bool selected;
	bool recording;
	bool paused;
	TargetState state;
	// Differs from detail where the state brings its own text, as for a stall or a restart;
	// elsewhere the record's text is expected unchanged.
	const char *shownDetail;
};

// Compared as a whole string, so a change of wording in deriveTargetState must be repeated here.
const char *const stall = "No encoded video has arrived in the last 3 seconds.";

using S = TargetState;
using R = Reached;

// Columns: reached, detail, started, last video, selected, recording, paused.
const Case cases[] = {
	{"no record", R::NoRecord, "", 0, 0, true, true, false, S::Selected, ""},
	{"finishing beats everything", R::StoppingForNewSize, "s", 0, 0, true, true, true, S::Finishing, "s"},
	{"paused clip", R::Recording, "s", now, now, true, true, true, S::Paused, "s"},
	{"just over 3 s without video", R::Recording, "s", now - 3 * second - 1, 0, true, true, false, S::NoNewVideo,
	 stall},
	{"exactly 3 s is still starting", R::Recording, "s", now - 3 * second, 0, true, true, false, S::Starting, "s"},
	{"a recent packet", R::Recording, "s", now - 60 * second, now - second, true, true, false, S::Recording, "s"},
	{"an old packet", R::Recording, "s", now - 60 * second, now - 4 * second, true, true, false, S::NoNewVideo,
	 stall},
	{"needs attention", R::FailedAfterNewSize, "Broken", 0, 0, true, true, false, S::NeedsAttention, "Broken"},
	{"restarting", R::SavedRestartPending, "Saved", 0, 0, true, true, false, S::Restarting,
	 "Waiting for the new resolution to settle"},
	{"restart after the run", R::SavedRestartPending, "Saved", 0, 0, true, false, false, S::Saved, "Saved"},
	{"paused without clip", R::Stopped, "x", 0, 0, true, true, true, S::Paused, "x"},
	{"nothing yet", R::Idle, "", 0, 0, true, true, false, S::Selected, ""},
	{"saved with notes", R::Saved, "Saved\nAudio timing gaps (12 ms). Review this file.", 0, 0, true, false, false,
	 S::Saved, "Saved\nAudio timing gaps (12 ms). Review this file."},
	// The record says whether the clip was saved, whatever language its text is in.
	{"saved in another language", R::Saved, "Enregistré", 0, 0, false, false, false, S::Saved, "Enregistré"},
	{"a text reading Saved is no save", R::Stopped, "Saved", 0, 0, false, false, false, S::Stopped, "Saved"},
	{"waiting during a run", R::Waiting, "Waiting for video", 0, 0, true, true, false, S::Waiting,
	 "Waiting for video"},
	{"deselected during a run", R::Waiting, "Waiting for video", 0, 0, false, true, false, S::Stopped,
	 "Waiting for video"},
};

// Takes a record's clip life to `reached` by the steps the controller takes.
void reach(ClipLife &life, Reached reached, int64_t startedAt, int64_t lastVideo)
{
	// The packet time has to be set before begin, because the move leaves this pointer empty.
	const auto recordAClip = [&]() {
		auto clip = createClipRecording();
		clip->lastVideoPacketTime = lastVideo;
		life.begin(std::move(clip), startedAt);
	};
	switch (reached) {
	// Both leave the life as constructed. They part in the test body, which passes a null pointer
	// for NoRecord and the untouched record for Idle.
	case Reached::NoRecord:
	case Reached::Idle:
		return;
	case Reached::Recording:
		recordAClip();
		return;
	case Reached::Stopping:
	case Reached::StoppingForNewSize:
		recordAClip();
		life.requestStop(startedAt, reached == Reached::StoppingForNewSize);
		return;
	case Reached::Waiting:
		// The time given is 101 s, one second after the moment at which the state is derived.
		life.waitForVideo(now + second);
		return;
	case Reached::Saved:
	case Reached::SavedRestartPending:
		recordAClip();
		// Both cases end as Saved and differ only in this flag. With it set, the table expects
		// Restarting while the run goes on and Saved once it is over.
		life.requestStop(startedAt, reached == Reached::SavedRestartPending);
		life.end(ClipOutcome::Saved);
		return;
	case Reached::Stopped:
		recordAClip();
		life.requestStop(startedAt);
		life.end(ClipOutcome::Stopped);
		return;
	case Reached::Failed:
	case Reached::FailedAfterNewSize:
		recordAClip();
		// The flag asks for a restart here too, yet the row expects NeedsAttention, so a failed
		// clip outranks a pending restart.
		life.requestStop(startedAt, reached == Reached::FailedAfterNewSize);
		life.end(ClipOutcome::Failed);
		return;
	}
}

} // namespace

class TestTargetState : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void statesApplyInOrder();
};

void TestTargetState::statesApplyInOrder()
{
	for (const Case &c : cases) {
		// A new record for each row keeps one row's clip life from leaking into the next.
		RecordingTarget target;
		reach(target.life, c.reached, c.clipStartedAt, c.lastVideo);
		// The table holds UTF-8 text such as "Enregistré", so it is decoded explicitly here and in
		// the comparison below.
		target.detail = QString::fromUtf8(c.detail);
		const ShownState derived = deriveTargetState(c.reached == Reached::NoRecord ? nullptr : &target,
							     c.selected, c.recording, c.paused, now);
		// QVERIFY2 returns from the function on failure, so the first bad row ends the test and
		// later rows do not run. The message carries the row's name, and the state as its enum
		// number.
		QVERIFY2(
			derived.state == c.state,
			qPrintable(
				QStringLiteral("%1: state %2").arg(QString::fromUtf8(c.name)).arg(int(derived.state))));
		QVERIFY2(derived.detail == QString::fromUtf8(c.shownDetail),
			 qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(c.name), derived.detail)));
	}
}

// Runs without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestTargetState)
#include "test-target-state.moc"
