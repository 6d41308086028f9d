// SPDX-License-Identifier: GPL-2.0-or-later
// The in-host stories, each worked through the dock's widgets as a user would.
#include "scenarios.hpp"

#include "dock-steps.hpp"
#include "scenario.hpp"
#include "ui-access.hpp"

#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <map>
#include <memory>

namespace {

// Turns a scenario's name into queued steps that work the dock's widgets and compare what they
// show with fixed texts. buildScenario() looks the name up in a table and calls the matching
// function, which queues lambdas that run later, once the Scenario is started. Apart from one
// immediate check in baseline(), the functions here therefore look widgets up inside the lambdas,
// when the step's turn comes. The builders of the longer runs are defined elsewhere but share the
// same signature and table.
void checkButton(Scenario &s, const QString &accessibleName, const QString &text)
{
	QPushButton *button = childWithAccessibleName<QPushButton>(dock(), accessibleName);
	s.check(QStringLiteral("button \"%1\" exists").arg(accessibleName), button != nullptr);
	// A missing button has already failed the check above; leaving here keeps the reads below off
	// a null pointer.
	if (!button)
		return;
	s.saw(QStringLiteral("button %1").arg(accessibleName), button->text());
	s.checkEqual(QStringLiteral("button \"%1\" reads \"%2\"").arg(accessibleName, text), button->text(), text);
	s.check(QStringLiteral("button \"%1\" is visible").arg(text), button->isVisible());
}

void spine(Scenario &s)
{
	openTheDock(s);
	s.act(QStringLiteral("read the dock"), [&s]() {
		checkButton(s, QStringLiteral("Add scenes or sources"), QStringLiteral("+ Add"));
		checkButton(s, QStringLiteral("Start or stop ISO recordings"), QStringLiteral("Start ISO recordings"));
		checkButton(s, QStringLiteral("Recording settings"), QStringLiteral("Settings"));
		QLabel *empty = childWithText<QLabel>(dock(), emptyStateText);
		// A label that cannot be found counts as not shown.
		s.check(QStringLiteral("the empty-state text is shown"), empty && empty->isVisible());
		for (const QString &counter :
		     {QStringLiteral("Selected"), QStringLiteral("Recording"), QStringLiteral("Attention")}) {
			s.saw(QStringLiteral("counter"), counterText(counter));
			s.checkEqual(QStringLiteral("counter %1 at zero").arg(counter), counterText(counter),
				     QStringLiteral("0 %1").arg(counter));
		}
		QLabel *naming = dock()->findChild<QLabel *>(QStringLiteral("tandrelDefaultNaming"));
		// The pattern is read from the tooltip, not from the label's visible text. On a failure
		// the findings show the tooltip that was seen, or "no naming line" when the label is
		// missing.
		s.check(QStringLiteral("the default naming line shows the pattern"),
			naming && naming->toolTip() == QStringLiteral("{date}_{time}_{source}"),
			naming ? naming->toolTip() : QStringLiteral("no naming line"));
	});
	s.act(QStringLiteral("click Settings"), []() {
		clickButton(childWithAccessibleName<QPushButton>(dock(), QStringLiteral("Recording settings")));
	});
	// Polled rather than checked in the click's own step, so the window may take some ticks to
	// appear.
	s.step(QStringLiteral("the settings window opens"), []() {
		auto *settings = dock()->findChild<QDialog *>(QStringLiteral("tandrelSettings"));
		return settings && settings->isVisible() &&
		       settings->windowTitle() == QStringLiteral("Tandrel Settings");
	});
	s.act(QStringLiteral("press Escape in the settings window"), []() {
		QTest::keyClick(dock()->findChild<QDialog *>(QStringLiteral("tandrelSettings")), Qt::Key_Escape);
	});
	// Closing is judged by visibility, which needs the dialog to remain a child of the dock after
	// Escape, merely hidden.
	s.step(QStringLiteral("the settings window closes"),
	       []() { return !dock()->findChild<QDialog *>(QStringLiteral("tandrelSettings"))->isVisible(); });
}

// The collection of this scenario selects its scene and one of its two video
// sources under "tandrel_v1"; the dashboard must offer exactly those.
void selection(Scenario &s)
{
	openTheDock(s);
	// The count may arrive after the dock opens, so it gets up to 3 s; the readings below rely on
	// it being there.
	s.step(
		QStringLiteral("the saved selection counts two available items"),
		[]() { return counterText(QStringLiteral("Selected")) == QStringLiteral("2 Selected"); }, 3000);
	s.act(QStringLiteral("read the dashboard"), [&s]() {
		s.saw(QStringLiteral("counter"), counterText(QStringLiteral("Selected")));
		QLabel *empty = childWithText<QLabel>(dock(), emptyStateText);
		// The label must still exist and be hidden: a missing label fails here too, so a changed
		// text cannot pass as a hidden one.
		s.check(QStringLiteral("the empty-state text is hidden"), empty && !empty->isVisible());
	});
}

void show(Scenario &s)
{
	openTheDock(s);
}

// Another module holds the dock id "tandrel": the host refuses Tandrel's dock,
// and Tandrel must leave nothing behind.
void refusedDock(Scenario &s)
{
	// The squatter has to be there first. Without this wait, the next step could find no dock
	// merely because none had been made yet.
	s.step(QStringLiteral("the squatter holds the dock id"),
	       []() { return widgetNamed(QStringLiteral("tandrelDockSquatter")) != nullptr; });
	s.act(QStringLiteral("look for Tandrel's dock"), [&s]() {
		QWidget *found = dock();
		// Two look-ups, because a label from inside Tandrel's dock could be left over even when
		// the dock itself is gone. If dock() does find something, its class name goes into the
		// FAIL line.
		s.check(QStringLiteral("the refused dock was deleted"),
			!found && !widgetNamed(QStringLiteral("tandrelDefaultNaming")),
			found ? QString::fromUtf8(found->metaObject()->className()) : QString());
	});
}

// OBS without Tandrel: wait until it has settled, then close it.
void baseline(Scenario &s)
{
	// Runs while the steps are being queued, not as a step, so its result is written before
	// theirs.
	s.check(QStringLiteral("no Tandrel dock without the plug-in"), dock() == nullptr);
	// Shared ownership keeps the clock alive after baseline() returns, and lets the copyable poll
	// function hold it.
	auto settled = std::make_shared<QElapsedTimer>();
	s.step(QStringLiteral("let OBS settle"), [settled]() {
		// Started at the first poll, so the wait counts from this step's turn and not from when it
		// was queued. Polled every 50 ms, the step ends at the first tick past 1000 ms, well
		// inside the default limit of 10 s.
		if (!settled->isValid())
			settled->start();
		return settled->elapsed() > 1000;
	});
}

// The same, then a switch to the collection "Other", as the settings test does.
void baselineSwitch(Scenario &s)
{
	baseline(s);
	switchToOtherCollection(s);
	// A clock of its own: the first one is already past 1000 ms by now and would end this step at
	// once.
	auto settled = std::make_shared<QElapsedTimer>();
	s.step(QStringLiteral("let OBS settle again"), [settled]() {
		if (!settled->isValid())
			settled->start();
		return settled->elapsed() > 1000;
	});
}

} // namespace

bool buildScenario(const QString &name, Scenario &scenario)
{
	// Names match exactly, case included. The entries under the #ifdef exist only in builds that
	// define it; elsewhere their names count as unknown and give false.
	static const std::map<QString, void (*)(Scenario &)> scenarios = {
		{QStringLiteral("spine"), spine},
		{QStringLiteral("selection"), selection},
		{QStringLiteral("show"), show},
		{QStringLiteral("baseline"), baseline},
		{QStringLiteral("baseline-switch"), baselineSwitch},
		{QStringLiteral("refused-dock"), refusedDock},
		{QStringLiteral("settings-change"), settingsChange},
		{QStringLiteral("settings-restored"), settingsRestored},
		{QStringLiteral("iso-run"), isoRun},
		{QStringLiteral("both-run"), bothRun},
#ifdef TANDREL_DRIVER_READS_OTIO
		{QStringLiteral("program-cut-run"), programCutRun},
		{QStringLiteral("markers-run"), markersRun},
#endif
		{QStringLiteral("follow-run"), followRun},
		{QStringLiteral("changes-run"), changesRun},
		{QStringLiteral("start-refusals"), startRefusals},
		{QStringLiteral("cards-run-dark"), cardsRunDark},
		{QStringLiteral("cards-run-light"), cardsRunLight},
		{QStringLiteral("live-views"), liveViewsRun},
		{QStringLiteral("exit-while-recording"), exitWhileRecording},
		{QStringLiteral("files-after-exit"), filesAfterExit},
		{QStringLiteral("killed-while-recording"), killedWhileRecording},
		{QStringLiteral("recovered-after-kill"), recoveredAfterKill},
		{QStringLiteral("writers-stop-answering"), writersStopAnswering},
		{QStringLiteral("recovered-after-stuck-writers"), recoveredAfterStuckWriters},
		{QStringLiteral("disk-stops-answering"), diskStopsAnswering},
		{QStringLiteral("recovered-after-stuck-disk"), recoveredAfterStuckDisk},
		{QStringLiteral("disk-fills-up"), diskFillsUp},
		{QStringLiteral("list-badges-run"), listBadgesRun},
		{QStringLiteral("installed-run"), installedRun},
		{QStringLiteral("translated-dock"), translatedDock},
		{QStringLiteral("hotkeys-run"), hotkeysRun},
		{QStringLiteral("hotkeys-restored"), hotkeysRestored},
		{QStringLiteral("remote-run"), remoteRun},
		{QStringLiteral("target-options-run"), targetOptionsRun},
		{QStringLiteral("soak-take"), soakTake},
		{QStringLiteral("soak-after"), soakAfter},
	};
	const auto found = scenarios.find(name);
	if (found == scenarios.end())
		return false;
	found->second(scenario);
	return true;
}
