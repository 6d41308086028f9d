// SPDX-License-Identifier: GPL-2.0-or-later
// A target's clip life: every step taken from every phase, and what it
// leaves; the values of one phase only are gone when it is left.
#include "control/clip-life.hpp"
#include "engine/clip-recording.hpp"

#include <QTest>

#include <array>
#include <functional>
#include <string>

namespace {

constexpr int64_t at = 1'000'000'000;

std::string phaseOf(const ClipLife &life)
{
	switch (life.phase()) {
	case ClipPhase::Idle:
		return "idle";
	case ClipPhase::Waiting:
		return "waiting";
	case ClipPhase::Recording:
		return "recording";
	case ClipPhase::Stopping:
		return life.restartPending() ? "stopping, restart" : "stopping";
	case ClipPhase::Ended:
		break;
	}
	const char *outcome = life.outcome() == ClipOutcome::Saved     ? "saved"
			      : life.outcome() == ClipOutcome::Stopped ? "stopped"
								       : "failed";
	return std::string(outcome) + (life.restartPending() ? ", restart" : "");
}

std::string nameOf(const ClipLife &life)
{
	return phaseOf(life) + (life.lateClip() ? ", watched" : "");
}

// A clip that has not stopped: the finishing gives up on it and watches it.
std::unique_ptr<ClipRecording> runningClip()
{
	return createClipRecording();
}

// The phases a life can be in, each reached by the steps that lead there.
const std::array<std::pair<const char *, std::function<void(ClipLife &)>>, 8> startingPoints = {{
	{"idle", [](ClipLife &) {}},
	{"waiting", [](ClipLife &life) { life.waitForVideo(at); }},
	{"recording", [](ClipLife &life) { life.begin(runningClip(), at); }},
	{"stopping",
	 [](ClipLife &life) {
		 life.begin(runningClip(), at);
		 life.requestStop(at);
	 }},
	{"saved, restart",
	 [](ClipLife &life) {
		 life.begin(runningClip(), at);
		 life.requestStop(at, true);
		 life.end(ClipOutcome::Saved);
	 }},
	{"stopped",
	 [](ClipLife &life) {
		 life.begin(runningClip(), at);
		 life.requestStop(at);
		 life.end(ClipOutcome::Stopped);
	 }},
	{"failed", [](ClipLife &life) { life.failToStart(); }},
	{"failed, watched",
	 [](ClipLife &life) {
		 life.begin(runningClip(), at);
		 life.requestStop(at);
		 life.end(ClipOutcome::Failed, 2 * at);
	 }},
}};

// The steps, in the order of the table's columns.
const std::array<std::pair<const char *, std::function<void(ClipLife &)>>, 10> steps = {{
	{"begin", [](ClipLife &life) { life.begin(runningClip(), 3 * at); }},
	{"wait for video", [](ClipLife &life) { life.waitForVideo(3 * at); }},
	{"stop", [](ClipLife &life) { life.requestStop(3 * at); }},
	{"stop for a new size", [](ClipLife &life) { life.requestStop(3 * at, true); }},
	{"end saved", [](ClipLife &life) { life.end(ClipOutcome::Saved); }},
	{"end failed", [](ClipLife &life) { life.end(ClipOutcome::Failed); }},
	{"fail to start", [](ClipLife &life) { life.failToStart(); }},
	{"put back", [](ClipLife &life) { life.putBack(); }},
	{"take off", [](ClipLife &life) { life.takeOff(); }},
	{"resume the watched clip", [](ClipLife &life) { life.resumeLateClip(); }},
}};

// Rows: the starting points above; columns: the steps above.
const std::array<std::array<const char *, 10>, 8> expected = {{
	// begin, wait, stop, stop/new size, end saved, end failed, fail to start, put back, take off, resume
	{"recording", "waiting", "idle", "idle", "idle", "idle", "failed", "idle", "idle", "idle"},
	{"recording", "waiting", "waiting", "waiting", "waiting", "waiting", "failed", "idle", "waiting", "waiting"},
	{"recording", "recording", "stopping", "stopping, restart", "saved", "failed", "recording", "recording",
	 "recording", "recording"},
	{"stopping", "stopping", "stopping", "stopping", "saved", "failed", "stopping", "stopping", "stopping",
	 "stopping"},
	{"recording", "waiting", "saved, restart", "saved, restart", "saved, restart", "saved, restart", "failed",
	 "idle", "saved", "saved, restart"},
	{"recording", "waiting", "stopped", "stopped", "stopped", "stopped", "failed", "idle", "stopped", "stopped"},
	{"recording", "waiting", "failed", "failed", "failed", "failed", "failed", "idle", "stopped", "failed"},
	{"recording, watched", "waiting, watched", "failed, watched", "failed, watched", "failed, watched",
	 "failed, watched", "failed, watched", "idle, watched", "stopped, watched", "stopping"},
}};

} // namespace

class TestClipLife : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void everyStepFromEveryPhase();
	void valuesBelongToTheirPhase();
	void aWatchedClipIsResumedOnlyWhenNothingRecords();
};

void TestClipLife::everyStepFromEveryPhase()
{
	QStringList wrong;
	for (size_t from = 0; from < startingPoints.size(); from++) {
		for (size_t step = 0; step < steps.size(); step++) {
			ClipLife life;
			startingPoints[from].second(life);
			QCOMPARE(nameOf(life), std::string(startingPoints[from].first));
			steps[step].second(life);
			if (nameOf(life) != expected[from][step])
				wrong.append(QStringLiteral("%1, then %2: %3, not %4")
						     .arg(QString::fromUtf8(startingPoints[from].first),
							  QString::fromUtf8(steps[step].first),
							  QString::fromStdString(nameOf(life)),
							  QString::fromUtf8(expected[from][step])));
		}
	}
	QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

// A clip, its start and its stop exist only while it records or stops; a
// pending restart's settle samples only until the next clip begins.
void TestClipLife::valuesBelongToTheirPhase()
{
	ClipLife life;
	life.begin(runningClip(), at);
	QVERIFY(life.clip());
	QCOMPARE(life.clipStartedAt(), at);
	life.requestStop(2 * at, true);
	QCOMPARE(life.stopRequestedAt(), 2 * at);
	QVERIFY(life.restartPending());

	std::unique_ptr<ClipRecording> done = life.end(ClipOutcome::Saved);
	QVERIFY2(done, "a clip that stopped in time is handed back to be let go of");
	QVERIFY(!life.clip());
	QCOMPARE(life.stopRequestedAt(), int64_t(0));
	QVERIFY(life.isSaved());
	QVERIFY2(life.restartPending(), "the next clip follows once the new size settles");

	life.sampleSize(FrameSize{1280, 720}, 3 * at);
	QCOMPARE(life.settleSize(), (FrameSize{1280, 720}));
	QCOMPARE(life.nextTryAt(), 3 * at);
	life.begin(runningClip(), 4 * at);
	QVERIFY(!life.restartPending());
	QCOMPARE(life.settleSize(), FrameSize());
	QCOMPARE(life.nextTryAt(), int64_t(0));
}

// The finishing gave up on a clip that had not stopped; when it stops after
// all it is finished like any other, unless the target records a newer clip
// then (taken off and added back): that one is never replaced.
void TestClipLife::aWatchedClipIsResumedOnlyWhenNothingRecords()
{
	ClipLife life;
	life.begin(runningClip(), at);
	life.requestStop(at);
	QVERIFY2(!life.end(ClipOutcome::Failed, 9 * at), "a clip still running is kept, not handed back");
	QVERIFY(life.lateClip());
	QCOMPARE(life.lateWatchUntil(), 9 * at);

	life.putBack();
	life.begin(runningClip(), 2 * at);
	ClipRecording *newer = life.clip();
	QVERIFY(!life.resumeLateClip());
	QCOMPARE(life.clip(), newer);
	QVERIFY(life.lateClip());

	QVERIFY(life.dropLateClip());
	QVERIFY(!life.lateClip());
	QCOMPARE(life.lateWatchUntil(), int64_t(0));
}

QTEST_GUILESS_MAIN(TestClipLife)
#include "test-clip-life.moc"
