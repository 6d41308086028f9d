// SPDX-License-Identifier: GPL-2.0-or-later
// The run's phase and its flags: every step from every phase, and what each
// leaves, so that no flag outlives the phase it means something in.
#include "control/run-state.hpp"

#include <QTest>

#include <functional>

namespace {

struct Step {
	const char *name;
	std::function<void(RunState &)> take;
};

// "I", "R", "F": the phase; "t" tied to OBS, "p" paused, "d" a deferred start.
QByteArray describe(const RunState &run)
{
	QByteArray text(run.isIdle() ? "I" : run.isRecording() ? "R" : "F");
	if (run.isTiedToObs())
		text += 't';
	if (run.isPaused())
		text += 'p';
	if (run.startsWhenFinished())
		text += 'd';
	return text;
}

} // namespace

class TestRunState : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void everyStepFromEveryPhase_data();
	void everyStepFromEveryPhase();
};

void TestRunState::everyStepFromEveryPhase_data()
{
	QTest::addColumn<QByteArray>("from");
	QTest::addColumn<QByteArray>("step");
	QTest::addColumn<QByteArray>("to");
	QTest::addColumn<bool>("startDeferred");
	// What finish() said, where the step is "finish".
	const QList<QByteArray> steps = {"start tied, paused", "pause", "stop", "defer start", "finish"};
	const QList<QByteArray> froms = {"I", "Rtp", "Fd"};
	const QByteArray expected[3][5] = {
		// Idle: only a start does anything.
		{"Rtp", "I", "I", "I", "I"},
		// Recording: the stop ends the pause and the tie to OBS.
		{"Rtp", "Rtp", "F", "Rtp", "I"},
		// Finishing: a pause is refused; finishing ends the deferral.
		{"Rtp", "Fd", "Fd", "Fd", "I"},
	};
	for (qsizetype f = 0; f < froms.size(); f++) {
		for (qsizetype s = 0; s < steps.size(); s++)
			QTest::addRow("%s, %s", froms[f].constData(), steps[s].constData())
				<< froms[f] << steps[s] << expected[f][s] << (froms[f] == "Fd" && steps[s] == "finish");
	}
}

void TestRunState::everyStepFromEveryPhase()
{
	QFETCH(QByteArray, from);
	QFETCH(QByteArray, step);
	QFETCH(QByteArray, to);
	QFETCH(bool, startDeferred);

	RunState run;
	if (from == "Rtp")
		run.startRecording(true, true);
	if (from == "Fd") {
		run.startRecording(true, false);
		run.startFinishing();
		run.setStartWhenFinished(true);
	}
	QCOMPARE(describe(run), from);

	bool deferred = false;
	if (step == "start tied, paused")
		run.startRecording(true, true);
	else if (step == "pause")
		run.setPaused(true);
	else if (step == "stop")
		run.startFinishing();
	else if (step == "defer start")
		run.setStartWhenFinished(true);
	else
		deferred = run.finish();
	QCOMPARE(describe(run), to);
	QCOMPARE(deferred, startDeferred);
}

QTEST_GUILESS_MAIN(TestRunState)
#include "test-run-state.moc"
