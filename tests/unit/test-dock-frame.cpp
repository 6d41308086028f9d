// SPDX-License-Identifier: GPL-2.0-or-later
// The dock's frame as a user meets it: its widgets, their names and layout,
// the pages over the dashboard and the dashboard's entries.
#include "controller-test-access.hpp"
#include "fake-host.hpp"
#include "ui/dock.hpp"
#include "ui/elided-label.hpp"
#include "ui/recording-card.hpp"
#include "widget-lookup.hpp"

#include "engine/clip-recording.hpp"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// emptyStateLabel() finds its label by this wording, so a change of the sentence in the dock has
// to be made here as well.
const QString emptyText = QStringLiteral("Use + Add to choose the scenes and sources you want to record.");

// Gives null when no label carries the text; the tests check the pointer before they use it.
QLabel *emptyStateLabel(Dock &dock)
{
	return findByText<QLabel>(&dock, emptyText);
}

// Builds an entry both for what the host offers and for what shownItems() should return. The type
// label follows the flag, so item("u1", "Cam") expects the label "Image" and item("s1", "Main",
// true) expects "Scene".
DashboardItem item(const char *uuid, const char *name, bool scene = false)
{
	return {QString::fromUtf8(uuid), QString::fromUtf8(name),
		scene ? QStringLiteral("Scene") : QStringLiteral("Image"), scene};
}

} // namespace

// Tests build their controller first and the Dock on top of it, so the dock is destroyed before
// the controller it refers to. State is put in through ControllerTestAccess or the fake host,
// brought to the dock by a pass or by renderDashboard() with a snapshot, and read back from
// shownItems() or from the widgets. Nothing is carried from one test to the next.
class TestDockFrame : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void startsDisabledUntilLoaded();
	void headerAndButtonsAreNamedForUsers();
	void dashboardReadsTopToBottom();
	void countersStartAtZeroAndStatusHidden();
	void settingsDialogIsBuiltHidden();
	void pageOpensClosesAndReplaces();
	void escapeInsideAPageReturnsToDashboard();
	void emptyStateFollowsTheEntries();
	void finishingAndAttentionTargetsKeepTheirEntry();
	void outputFolderIsCheckedOncePerRun();
	void liveViewWithoutLibobsLeavesTheCardWaiting();
};

// Until a scene collection has loaded the dock takes no input, and the
// controller's passes show nothing on it.
void TestDockFrame::startsDisabledUntilLoaded()
{
	FakeObs obs;
	obs.controller.setLoaded(false);
	obs.host.offered = {item("u1", "Cam")};
	Dock dock(obs.controller);
	QCOMPARE(dock.objectName(), QStringLiteral("tandrel"));
	QVERIFY(!dock.isEnabled());
	QVERIFY(obs.controller.settings().encoder.followsObs());

	// Written straight into the controller, so something is selected while the collection is still
	// unloaded. The same selection gives the entry once loading is done.
	ControllerTestAccess::selection(obs.controller) = {QStringLiteral("u1")};
	obs.controller.pass();
	QVERIFY(dock.shownItems().isEmpty());

	obs.controller.setLoaded(true);
	// An entry needs its selected uuid among the available items, so the host's list is fetched
	// before the pass that draws it.
	obs.controller.refreshAvailableItems();
	obs.controller.pass();
	QCOMPARE(dock.shownItems(), (DashboardItems{item("u1", "Cam")}));
}

// The buttons say what they do, by their text and to screen readers.
void TestDockFrame::headerAndButtonsAreNamedForUsers()
{
	RecordingController controller;
	Dock dock(controller);
	auto *add = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Add scenes or sources"));
	QVERIFY(add);
	QCOMPARE(add->text(), QStringLiteral("+ Add"));

	auto *start = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Start or stop ISO recordings"));
	QVERIFY(start);
	QCOMPARE(start->text(), QStringLiteral("Start ISO recordings"));

	auto *settings = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Recording settings"));
	QVERIFY(settings);
	QCOMPARE(settings->text(), QStringLiteral("Settings"));
	QCOMPARE(settings->toolTip(), QStringLiteral("Open Tandrel settings"));

	QVERIFY(findByText<QLabel>(&dock, QStringLiteral("Naming")));
	// The search goes by QLabel and object name, and dynamic_cast then asks for the C++ type,
	// which works whether or not ElidedLabel has a meta-object of its own. A label of another
	// class gives null and fails the next check.
	auto *naming = dynamic_cast<ElidedLabel *>(dock.findChild<QLabel *>(QStringLiteral("tandrelDefaultNaming")));
	QVERIFY(naming);
	// Screen readers and the tooltip have to carry the whole pattern, so both are compared with
	// fullText() and not with text().
	QCOMPARE(naming->fullText(), QStringLiteral("{date}_{time}_{source}"));
	QCOMPARE(naming->accessibleName(), naming->fullText());
	QCOMPARE(naming->toolTip(), naming->fullText());
	// QLabel guesses the format by default; plain text keeps a pattern with markup characters from
	// being drawn as rich text.
	QCOMPARE(naming->textFormat(), Qt::PlainText);
	QCOMPARE(naming->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

// What a user reads from the top of the dock down: the header, the three
// counters left to right, the dashboard with its empty state, then Start
// beside Settings, and the status line last.
void TestDockFrame::dashboardReadsTopToBottom()
{
	RecordingController controller;
	Dock dock(controller);
	dock.resize(320, 480);
	dock.show();
	// Positions mean something only after the layouts have run for a shown window, so the geometry
	// is read after this wait.
	QVERIFY(QTest::qWaitForWindowExposed(&dock));
	// Corners are mapped into the dock's coordinates, because widgets with different parents could
	// not be compared by their own y() and x().
	const auto top = [&dock](QWidget *widget) {
		return widget->mapTo(&dock, QPoint()).y();
	};
	const auto left = [&dock](QWidget *widget) {
		return widget->mapTo(&dock, QPoint()).x();
	};

	auto *add = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Add scenes or sources"));
	auto *naming = dock.findChild<QLabel *>(QStringLiteral("tandrelDefaultNaming"));
	QVERIFY(left(add) < left(naming));
	// Same row, whatever the two heights: the button has to begin above the label's lower edge.
	// With the label at y 12 and 16 high, the button's top must be less than 28.
	QCOMPARE(top(add) < top(naming) + naming->height(), true);

	QList<QLabel *> counters;
	// The order of the names matters, since the checks below use the indexes 0, 1 and 2 as left,
	// middle and right.
	for (const char *name : {"Selected", "Recording", "Attention"})
		counters.append(findByAccessibleName<QLabel>(&dock, QString::fromUtf8(name)));
	QVERIFY(top(add) < top(counters[0]));
	QVERIFY(left(counters[0]) < left(counters[1]) && left(counters[1]) < left(counters[2]));

	QLabel *empty = emptyStateLabel(dock);
	QVERIFY(empty && empty->isVisible());
	QVERIFY(top(counters[0]) < top(empty));

	auto *start = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Start or stop ISO recordings"));
	auto *settings = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Recording settings"));
	QVERIFY(top(empty) < top(start));
	QCOMPARE(top(start), top(settings));
	QVERIFY2(start->width() > settings->width(), "Start takes the room the row has");
	QVERIFY(left(start) < left(settings));
}

void TestDockFrame::countersStartAtZeroAndStatusHidden()
{
	RecordingController controller;
	Dock dock(controller);
	// The accessible name stays free of the number while the text carries it, so the lookup would
	// work for another count too.
	QCOMPARE(findByAccessibleName<QLabel>(&dock, QStringLiteral("Selected"))->text(), QStringLiteral("0 Selected"));
	QCOMPARE(findByAccessibleName<QLabel>(&dock, QStringLiteral("Recording"))->text(),
		 QStringLiteral("0 Recording"));
	QCOMPARE(findByAccessibleName<QLabel>(&dock, QStringLiteral("Attention"))->text(),
		 QStringLiteral("0 Attention"));

	// The status label is empty and cannot be found by text, so it is taken by its place as the
	// last item of the dock's outer layout. A widget appended after it would be picked up here
	// instead.
	auto *main = qobject_cast<QVBoxLayout *>(dock.layout());
	auto *status = qobject_cast<QLabel *>(main->itemAt(main->count() - 1)->widget());
	QVERIFY(status);
	QVERIFY(status->wordWrap());
	QVERIFY(status->text().isEmpty());
	// isHidden() is asked and not isVisible(): this dock is never shown, so isVisible() would be
	// false for its other children too.
	QVERIFY(status->isHidden());
	QVERIFY(status->textInteractionFlags() & Qt::TextSelectableByMouse);
}

void TestDockFrame::settingsDialogIsBuiltHidden()
{
	RecordingController controller;
	Dock dock(controller);
	// The dialog is found from the dock because it is one of its descendants, and it exists as
	// soon as the dock does.
	auto *settings = dock.findChild<QDialog *>(QStringLiteral("tandrelSettings"));
	QVERIFY(settings);
	QCOMPARE(settings->windowTitle(), QStringLiteral("Tandrel Settings"));
	QVERIFY(settings->isHidden());
	QVERIFY(settings->findChild<QTabWidget *>());
}

void TestDockFrame::pageOpensClosesAndReplaces()
{
	RecordingController controller;
	Dock dock(controller);
	auto *stack = dock.findChild<QStackedWidget *>();
	// Index 0 belongs to the dashboard. It is remembered before a page opens, to prove later that
	// closing brings back this very widget.
	QWidget *dashboard = stack->widget(0);

	dock.closePage(); // nothing open: nothing happens
	QCOMPARE(stack->count(), 1);

	QVBoxLayout *pickerLayout = dock.openPage(QStringLiteral("tandrelPicker"));
	QVERIFY(pickerLayout);
	QScrollArea *picker = dock.currentPage();
	QCOMPARE(picker->objectName(), QStringLiteral("tandrelPicker"));
	QCOMPARE(stack->currentWidget(), picker);
	QCOMPARE(picker->frameShape(), QFrame::NoFrame);
	QVERIFY(picker->widgetResizable());
	// The returned layout sits on the widget inside the scroll area, so what a caller adds to it
	// scrolls with the page.
	QCOMPARE(pickerLayout->parentWidget(), picker->widget());

	// QPointer turns null when its object is destroyed, which lets the end of the test see the
	// deletion without touching freed memory.
	QPointer<QScrollArea> replaced = picker;
	dock.openPage(QStringLiteral("tandrelNamingOverride"));
	// The dashboard and one page: opening a second page takes the first out of the stack instead
	// of piling up.
	QCOMPARE(stack->count(), 2);
	QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("tandrelNamingOverride"));
	// The replaced page still exists until its deferred deletion runs. With its name emptied, a
	// lookup for "tandrelPicker" cannot return the old page.
	QVERIFY(replaced->objectName().isEmpty());

	dock.closePage();
	QCOMPARE(stack->currentWidget(), dashboard);
	QCOMPARE(stack->count(), 1);
	QVERIFY(!dock.currentPage());
	// No event loop runs here, so the pending deletions are carried out by hand; a null receiver
	// means those of all objects.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QVERIFY(replaced.isNull());
}

void TestDockFrame::escapeInsideAPageReturnsToDashboard()
{
	RecordingController controller;
	Dock dock(controller);
	// Children of a disabled dock can take neither focus nor keys, so it is enabled by hand.
	dock.setEnabled(true);
	dock.resize(320, 480);
	dock.show();
	QVERIFY(QTest::qWaitForWindowExposed(&dock));
	auto *stack = dock.findChild<QStackedWidget *>();

	QVBoxLayout *layout = dock.openPage(QStringLiteral("tandrelPicker"));
	auto *field = new QPushButton(QStringLiteral("Inside"));
	layout->addWidget(field);
	// The page is already on screen, and a widget added to its layout stays hidden until events
	// are processed. It is shown at once because a hidden button cannot receive focus.
	field->show();
	dock.activateWindow();
	field->setFocus();
	// Window activation reaches the test as an event, so focus is waited for and not assumed.
	QVERIFY(QTest::qWaitFor([&] { return field->hasFocus(); }));

	// The key goes to the innermost widget, which shows that Escape works with focus on a page's
	// content.
	QTest::keyClick(field, Qt::Key_Escape);
	QCOMPARE(stack->currentIndex(), 0);
	QVERIFY(!dock.currentPage());
}

void TestDockFrame::emptyStateFollowsTheEntries()
{
	RecordingController controller;
	Dock dock(controller);
	QLabel *empty = emptyStateLabel(dock);
	QVERIFY(empty);
	QVERIFY(empty->wordWrap());
	QCOMPARE(empty->alignment(), Qt::AlignCenter);
	QVERIFY(!empty->isHidden());

	ControllerTestAccess::offeredItems(controller) = {item("s1", "Main", true), item("c1", "Cam"),
							  item("c2", "Screen")};
	ControllerTestAccess::selection(controller) = {QStringLiteral("c2"), QStringLiteral("s1"),
						       QStringLiteral("gone")};
	dock.renderDashboard(controller.snapshot());
	// Available order, not selection order; a selected uuid the host no longer offers gets no entry.
	QCOMPARE(dock.shownItems(), (DashboardItems{item("s1", "Main", true), item("c2", "Screen")}));
	QVERIFY(empty->isHidden());
	QVERIFY(controller.hasSelectedItems());

	ControllerTestAccess::selection(controller) = {QStringLiteral("gone")};
	// The uuid is still in the selection, but one that is not offered does not count as a selected
	// item.
	QVERIFY(!controller.hasSelectedItems());
	dock.renderDashboard(controller.snapshot());
	QVERIFY(dock.shownItems().isEmpty());
	QVERIFY(!empty->isHidden());
}

void TestDockFrame::finishingAndAttentionTargetsKeepTheirEntry()
{
	RecordingController controller;
	Dock dock(controller);
	ControllerTestAccess::offeredItems(controller) = {item("a", "A"), item("b", "B"), item("c", "C"),
							  item("d", "D")};
	ControllerTestAccess::selection(controller) = {QStringLiteral("c")};

	// The explicit reference return type matters: without it the lambda would return by value, and
	// the calls below would not act on the controller's own target.
	auto keep = [&controller](const char *uuid, const char *name) -> RecordingTarget & {
		RecordingTarget &target = ControllerTestAccess::target(controller, QString::fromUtf8(uuid));
		target.uuid = QString::fromUtf8(uuid);
		target.name = QString::fromUtf8(name);
		target.typeLabel = QStringLiteral("Image");
		return target;
	};
	RecordingTarget &finishing = keep("b", "B");
	// Begun and asked to stop, but not ended: this finishing state keeps the entry of b, although
	// c alone is selected.
	finishing.life.begin(std::make_unique<ClipRecording>(), 0);
	finishing.life.requestStop(0);
	// A failed end needs attention, so a keeps its entry while it is neither selected nor running,
	// until takeOff() below.
	endClip(keep("a", "A"), ClipOutcome::Failed);
	keep("d", "D").life.begin(std::make_unique<ClipRecording>(), 0); // running, not stopping: no entry

	dock.renderDashboard(controller.snapshot());
	// Selected entries first, then kept targets in uuid order.
	QCOMPARE(dock.shownItems(), (DashboardItems{item("c", "C"), item("a", "A"), item("b", "B")}));

	// Taken off the dashboard, it needs no attention any more.
	ControllerTestAccess::target(controller, QStringLiteral("a")).life.takeOff();
	dock.renderDashboard(controller.snapshot());
	QCOMPARE(dock.shownItems(), (DashboardItems{item("c", "C"), item("b", "B")}));
}

void TestDockFrame::outputFolderIsCheckedOncePerRun()
{
	RecordingController controller;
	Dock dock(controller);
	const QString message = QStringLiteral("Choose an absolute path for the output folder.");
	ControllerTestAccess::setOutputFolder(controller, QStringLiteral("recordings"));
	// A relative path is refused, and the refusal leaves the verified flag unset, so the next
	// folder is checked in full.
	QVERIFY(!ControllerTestAccess::checkOutputFolder(controller));
	QCOMPARE(controller.resultText(), message);
	QVERIFY(!ControllerTestAccess::outputFolderVerified(controller));
	// Nothing is rendered by hand here: the failed check alone has to bring its message to the
	// dock.
	QLabel *status = findByText<QLabel>(&dock, message);
	QVERIFY2(status && !status->isHidden(), "the message is in the status line");

	QTemporaryDir scratch;
	// Neither of the two levels exists in the fresh temporary folder, so the isDir() check below
	// proves that checkOutputFolder() created both.
	const QString folder = scratch.filePath(QStringLiteral("takes/today"));
	// The earlier message is cleared so that the empty text afterwards shows that a successful
	// check writes none.
	ControllerTestAccess::resultText(controller).clear();
	ControllerTestAccess::setOutputFolder(controller, folder);
	QVERIFY(ControllerTestAccess::checkOutputFolder(controller));
	QVERIFY(ControllerTestAccess::outputFolderVerified(controller));
	QVERIFY(QFileInfo(folder).isDir());
	QVERIFY(controller.resultText().isEmpty());

	// Trusted for the rest of the run: the disk is not looked at again.
	QVERIFY(QDir(folder).removeRecursively());
	QVERIFY(ControllerTestAccess::checkOutputFolder(controller));
	// Success with the folder still gone shows that the second check neither looked at the disk
	// nor created the folder again.
	QVERIFY(!QFileInfo::exists(folder));
}

// This process has no libobs, as the dock's own tests run: a shown card on
// the dashboard has no source to show and no audio to read. The live view's
// tick, whether from its timer or at once from a settings box, leaves the
// card waiting instead of reading libobs's missing core.
void TestDockFrame::liveViewWithoutLibobsLeavesTheCardWaiting()
{
	FakeObs obs;
	obs.host.offered = {item("u1", "Cam")};
	obs.controller.refreshAvailableItems();
	// The item is offered and selected before the dock is built, and this test calls neither
	// pass() nor renderDashboard(); the card has to be there once the dock is on screen.
	ControllerTestAccess::selection(obs.controller) = {QStringLiteral("u1")};
	Dock dock(obs.controller);
	dock.resize(360, 480);
	dock.show();
	QVERIFY(QTest::qWaitForWindowExposed(&dock));
	RecordingCard *card = dock.cards.value(QStringLiteral("u1"));
	QVERIFY(card && card->isVisible());
	QVERIFY(!dock.currentPage());

	// Meters alone, then previews alone, then both: each change ticks.
	QCheckBox *previews = dock.settingsControls().previews;
	QCheckBox *meters = dock.settingsControls().meters;
	// setChecked() signals only a change, so both boxes must start checked for the four calls
	// below to count.
	QVERIFY(previews->isChecked() && meters->isChecked());
	previews->setChecked(false);
	// Both are off after this call, so the next one leaves previews on alone.
	meters->setChecked(false);
	previews->setChecked(true);
	meters->setChecked(true);
	// Several of the timer's 40 ms ticks.
	QTest::qWait(200);

	QCOMPARE(card->previewLabel()->text(), QStringLiteral("Waiting"));
	QVERIFY(findByText<QLabel>(card, QStringLiteral("No signal")));
	QCOMPARE(dock.shownItems(), (DashboardItems{item("u1", "Cam")}));
}

// Widgets need a QApplication, which this macro sets up. The .moc include follows because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestDockFrame)
#include "test-dock-frame.moc"
