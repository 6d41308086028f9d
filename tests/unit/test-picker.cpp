// SPDX-License-Identifier: GPL-2.0-or-later
// The "+ Add" page as a user meets it: what it lists, how it filters and
// ticks, the ways to accept and to leave it, and a collection load that
// makes an open page void.
#include "controller-test-access.hpp"
#include "fake-host.hpp"
#include "ui/dock.hpp"
#include "widget-lookup.hpp"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Runs the real Dock and RecordingController on a FakeHost, whose `offered` list is what can be
// picked and whose `saves` counter tells whether something was stored. A test builds host,
// controller and dock in that order, because each takes the one before, then calls prepare() and
// opens the page with pressAdd(). It finds the page's widgets by accessible name or text, acts on
// them like a user, and checks selectedUuids() and the dock's page stack. prepare() puts "s2" on
// the dashboard, so that uuid turns up in the expected selections although no test ticks it.
const QString noItemsText = QStringLiteral("Add a scene or video source in OBS first.");
const QString allAddedText = QStringLiteral("Every available scene and source is on the dashboard.");

// Two scenes and three sources, "Wide" already on the dashboard. The host's
// own type labels differ from the picker's "Scene" and "Source".
void prepare(FakeHost &host, RecordingController &controller, Dock &dock)
{
	host.offered = {hostScene("s1", "Stage"), hostScene("s2", "Wide"),
			hostSource("c1", "Alpha cam", "Video Capture Device"), hostSource("c2", "Banner", "Image"),
			hostSource("c3", "Scene camera", "Video Capture Device")};
	controller.setLoaded(true);
	dock.setEnabled(true);
	// Writes the selection directly instead of going through the page, so that tests start from
	// one known item.
	ControllerTestAccess::selection(controller) = {QStringLiteral("s2")};
	dock.resize(360, 480);
	// The dock has to be shown, because the isVisible() and focus checks would fail on a hidden
	// one.
	dock.show();
}

// Builds a set, so comparisons with the controller's selection do not depend on order.
QSet<QString> uuids(std::initializer_list<const char *> list)
{
	QSet<QString> result;
	for (const char *uuid : list)
		result.insert(QString::fromUtf8(uuid));
	return result;
}

// Returns null both when the dashboard is showing and when some other page is open; the object
// name tells the picker apart.
QScrollArea *openPickerPage(Dock &dock)
{
	return dock.currentPage() && dock.currentPage()->objectName() == QStringLiteral("tandrelPicker")
		       ? dock.currentPage()
		       : nullptr;
}

// Widgets added to a shown page appear once the event loop has run.
void pressAdd(Dock &dock)
{
	// The button works as a switch: pressed while the picker is open, it closes the page.
	findByAccessibleName<QPushButton>(&dock, QStringLiteral("Add scenes or sources"))->click();
	QCoreApplication::processEvents();
}

// Searching by accessible name also pins down the name that a screen reader announces.
QTreeWidget *listOf(QWidget *page)
{
	return findByAccessibleName<QTreeWidget>(page, QStringLiteral("Available scenes and sources"));
}

QLineEdit *filterOf(QWidget *page)
{
	return findByAccessibleName<QLineEdit>(page, QStringLiteral("Find a scene or source"));
}

QPushButton *addSelectedOf(QWidget *page)
{
	return findByText<QPushButton>(page, QStringLiteral("Add selected"));
}

// "name / type" of every row, or of the rows not filtered out.
QStringList rows(QTreeWidget *list, bool shownOnly = false)
{
	QStringList result;
	for (int i = 0; i < list->topLevelItemCount(); i++) {
		const QTreeWidgetItem *row = list->topLevelItem(i);
		if (!shownOnly || !row->isHidden())
			result.append(row->text(0) + QStringLiteral(" / ") + row->text(1));
	}
	return result;
}

// Gives null if the name is missing or occurs twice, so a test cannot act on the wrong row by
// accident. Rows hidden by the filter are found too.
QTreeWidgetItem *rowNamed(QTreeWidget *list, const char *name)
{
	const QList<QTreeWidgetItem *> found = list->findItems(QString::fromUtf8(name), Qt::MatchExactly, 0);
	return found.size() == 1 ? found.first() : nullptr;
}

// Sets the check box state directly, which also works for a hidden row. The name must match
// exactly one row, since the result is used at once.
void tick(QTreeWidget *list, const char *name, bool ticked = true)
{
	rowNamed(list, name)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

// Checks more than the absence of a current page: the stack must be back to its single dashboard
// widget, so a closed picker has to leave the stack and not merely be hidden.
bool onDashboardPage(Dock &dock)
{
	auto *stack = dock.findChild<QStackedWidget *>();
	return !dock.currentPage() && stack->currentIndex() == 0 && stack->count() == 1;
}

} // namespace

class TestPicker : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void pageLayoutAndControls();
	void listsWhatIsNotOnTheDashboard();
	void emptyTexts_data();
	void emptyTexts();
	void filterMatchesNameOrTypeIgnoringCase_data();
	void filterMatchesNameOrTypeIgnoringCase();
	void tickedItemsAreAddedEvenWhenFilteredOut();
	void doubleClickAddsThatItemWithTheTicked();
	void returnInTheFilterAddsOnlyWhenSomethingIsTicked_data();
	void returnInTheFilterAddsOnlyWhenSomethingIsTicked();
	void leavingAddsNothing_data();
	void leavingAddsNothing();
	void collectionLoadMakesTheOpenPageVoid();
};

void TestPicker::pageLayoutAndControls()
{
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	// The focus check further down needs an active window, as hasFocus() is false in an inactive
	// one.
	QVERIFY(QTest::qWaitForWindowActive(&dock));
	pressAdd(dock);
	QScrollArea *page = openPickerPage(dock);
	QVERIFY(page);
	QCOMPARE(dock.findChild<QStackedWidget *>()->currentWidget(), page);

	auto *layout = qobject_cast<QVBoxLayout *>(page->widget()->layout());
	QVERIFY(layout);
	QCOMPARE(layout->contentsMargins(), QMargins(0, 4, 0, 0));
	QLineEdit *filter = filterOf(page);
	QTreeWidget *list = listOf(page);
	auto *buttons = page->findChild<QDialogButtonBox *>();
	QVERIFY(filter && list && buttons);
	QCOMPARE(layout->count(), 3);
	QCOMPARE(layout->itemAt(0)->widget(), filter);
	QCOMPARE(layout->itemAt(1)->widget(), list);
	QCOMPARE(layout->itemAt(2)->widget(), buttons);
	QCOMPARE(layout->stretch(0), 0);
	// The list is the one item with a stretch, so it takes the spare height while filter and
	// buttons keep theirs.
	QCOMPARE(layout->stretch(1), 1);
	QCOMPARE(layout->stretch(2), 0);

	QCOMPARE(filter->placeholderText(), QStringLiteral("Find a scene or source"));
	QVERIFY(filter->hasFocus());
	QCOMPARE(list->columnCount(), 2);
	QCOMPARE(list->headerItem()->text(0), QStringLiteral("Name"));
	QCOMPARE(list->headerItem()->text(1), QStringLiteral("Type"));
	// The list is flat, so no space is kept for expand arrows.
	QVERIFY(!list->rootIsDecorated());
	QCOMPARE(list->header()->sectionResizeMode(0), QHeaderView::Stretch);
	QCOMPARE(list->header()->sectionResizeMode(1), QHeaderView::ResizeToContents);

	QCOMPARE(buttons->buttons().size(), 2);
	QVERIFY(buttons->button(QDialogButtonBox::Cancel));
	QPushButton *add = addSelectedOf(page);
	QVERIFY(add);
	QCOMPARE(buttons->buttonRole(add), QDialogButtonBox::AcceptRole);
	// Nothing is ticked on a newly opened page, so there is nothing to add yet.
	QVERIFY(!add->isEnabled());
}

void TestPicker::listsWhatIsNotOnTheDashboard()
{
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	pressAdd(dock);
	QTreeWidget *list = listOf(openPickerPage(dock));
	QVERIFY(list);

	// The host's order, scenes before "Alpha cam"; "Wide" is on the dashboard already.
	QCOMPARE(rows(list), (QStringList{QStringLiteral("Stage / Scene"), QStringLiteral("Alpha cam / Source"),
					  QStringLiteral("Banner / Source"), QStringLiteral("Scene camera / Source")}));
	QStringList rowUuids;
	for (int i = 0; i < list->topLevelItemCount(); i++) {
		const QTreeWidgetItem *row = list->topLevelItem(i);
		// The row carries the item's uuid in column 0, which is what links a ticked row to the
		// host's item.
		rowUuids.append(row->data(0, Qt::UserRole).toString());
		QVERIFY(row->flags() & Qt::ItemIsUserCheckable);
		QCOMPARE(row->checkState(0), Qt::Unchecked);
	}
	QCOMPARE(rowUuids,
		 (QStringList{QStringLiteral("s1"), QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")}));

	// Every opening asks the host again.
	host.offered.removeAt(3);
	// "Banner" was at index 3 and has just been removed. With "Desk" appended the host again
	// offers five items, so a refresh that compared counts alone would miss the change.
	host.offered.append(hostSource("c4", "Desk", "Image"));
	// This press closes the open page and the next one opens a new page, which must show the
	// changed list.
	pressAdd(dock);
	QVERIFY(!openPickerPage(dock));
	pressAdd(dock);
	list = listOf(openPickerPage(dock));
	QCOMPARE(rows(list), (QStringList{QStringLiteral("Stage / Scene"), QStringLiteral("Alpha cam / Source"),
					  QStringLiteral("Scene camera / Source"), QStringLiteral("Desk / Source")}));
}

void TestPicker::emptyTexts_data()
{
	QTest::addColumn<bool>("hostHasItems");
	QTest::addColumn<QStringList>("selected");
	QTest::addColumn<QString>("emptyText");
	QTest::newRow("nothing in OBS") << false << QStringList() << noItemsText;
	// The selection still names "s2", but the host offers nothing, so the text must not claim that
	// everything has been added.
	QTest::newRow("nothing in OBS, old selection") << false << QStringList{QStringLiteral("s2")} << noItemsText;
	QTest::newRow("everything added")
		<< true
		<< QStringList{QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("c1"), QStringLiteral("c2"),
			       QStringLiteral("c3")}
		<< allAddedText;
	// An empty expected text means that the page shows its list and neither of the two messages.
	QTest::newRow("something to add") << true << QStringList{QStringLiteral("s2")} << QString();
}

void TestPicker::emptyTexts()
{
	QFETCH(bool, hostHasItems);
	QFETCH(QStringList, selected);
	QFETCH(QString, emptyText);
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	// This has to come after prepare(), which fills the list, and before pressAdd(), which makes
	// the page read it.
	if (!hostHasItems)
		host.offered.clear();
	ControllerTestAccess::selection(controller) = QSet<QString>(selected.cbegin(), selected.cend());
	pressAdd(dock);
	QScrollArea *page = openPickerPage(dock);
	QVERIFY(page);

	const bool empty = !emptyText.isEmpty();
	QLabel *label = empty ? findByText<QLabel>(page, emptyText) : nullptr;
	QCOMPARE(label != nullptr, empty);
	// The wrong message must be absent too; in the row with something to add, that goes for both
	// messages.
	for (const QString &other : {noItemsText, allAddedText}) {
		if (other != emptyText)
			QVERIFY(!findByText<QLabel>(page, other));
	}
	// With nothing to pick, filter and list are hidden, while Cancel stays visible so that the
	// page can still be left.
	QCOMPARE(filterOf(page)->isHidden(), empty);
	QCOMPARE(listOf(page)->isHidden(), empty);
	QVERIFY(page->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->isVisible());
	QVERIFY(!addSelectedOf(page)->isEnabled());
	if (label) {
		QVERIFY(label->isVisible());
		QVERIFY(label->wordWrap());
		QCOMPARE(qobject_cast<QVBoxLayout *>(page->widget()->layout())->stretch(2), 0);
	}
}

void TestPicker::filterMatchesNameOrTypeIgnoringCase_data()
{
	QTest::addColumn<QString>("filter");
	QTest::addColumn<QStringList>("shown");
	// "Wide" is left out because prepare() has put it on the dashboard.
	const QStringList all{QStringLiteral("Stage"), QStringLiteral("Alpha cam"), QStringLiteral("Banner"),
			      QStringLiteral("Scene camera")};
	QTest::newRow("empty") << QString() << all;
	// The type column says "Scene"; the other match is by name.
	QTest::newRow("scene") << QStringLiteral("scene")
			       << QStringList{QStringLiteral("Stage"), QStringLiteral("Scene camera")};
	QTest::newRow("SCENE") << QStringLiteral("SCENE")
			       << QStringList{QStringLiteral("Stage"), QStringLiteral("Scene camera")};
	// Matches in the middle of a word and in the other case: "AM" is found in "cam" and in
	// "camera".
	QTest::newRow("inside a name") << QStringLiteral("AM")
				       << QStringList{QStringLiteral("Alpha cam"), QStringLiteral("Scene camera")};
	// These three match through the type column, as none of their names contains "source".
	QTest::newRow("source") << QStringLiteral("Source")
				<< QStringList{QStringLiteral("Alpha cam"), QStringLiteral("Banner"),
					       QStringLiteral("Scene camera")};
	// Only the shown columns count, not the host's own type label.
	QTest::newRow("host type label") << QStringLiteral("Image") << QStringList();
	QTest::newRow("on the dashboard") << QStringLiteral("Wide") << QStringList();
	QTest::newRow("no match") << QStringLiteral("zzz") << QStringList();
}

void TestPicker::filterMatchesNameOrTypeIgnoringCase()
{
	QFETCH(QString, filter);
	QFETCH(QStringList, shown);
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	pressAdd(dock);
	QScrollArea *page = openPickerPage(dock);
	QTreeWidget *list = listOf(page);
	QVERIFY(list);

	// A filter that hides everything first: the next text must show rows again.
	filterOf(page)->setText(QStringLiteral("zzz"));
	filterOf(page)->setText(filter);
	QStringList shownNames;
	// Cuts "Stage / Scene" down to "Stage", since the expected lists hold names alone.
	for (const QString &row : rows(list, true))
		shownNames.append(row.section(QStringLiteral(" / "), 0, 0));
	QCOMPARE(shownNames, shown);
	// Filtering hides rows without removing them, which is how ticks outlive a change of the
	// filter.
	QCOMPARE(list->topLevelItemCount(), 4);
	// No match hides the rows only: the list and the filter stay, with no empty text.
	QVERIFY(list->isVisible());
	QVERIFY(!findByText<QLabel>(page, noItemsText) && !findByText<QLabel>(page, allAddedText));
}

void TestPicker::tickedItemsAreAddedEvenWhenFilteredOut()
{
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	pressAdd(dock);
	QScrollArea *page = openPickerPage(dock);
	QTreeWidget *list = listOf(page);
	QPushButton *add = addSelectedOf(page);
	QVERIFY(list && add);

	tick(list, "Alpha cam");
	// The button follows the ticks both ways: enabled with the first one, disabled again when the
	// last one goes.
	QVERIFY(add->isEnabled());
	tick(list, "Alpha cam", false);
	QVERIFY(!add->isEnabled());
	tick(list, "Alpha cam");
	tick(list, "Stage");
	tick(list, "Banner");
	tick(list, "Banner", false);

	// The filter now shows just "Banner", which was ticked and unticked again. The two rows still
	// ticked are both hidden, so adding has to look beyond the visible rows.
	filterOf(page)->setText(QStringLiteral("banner"));
	QVERIFY(rowNamed(list, "Alpha cam")->isHidden() && rowNamed(list, "Stage")->isHidden());
	QCOMPARE(rowNamed(list, "Alpha cam")->checkState(0), Qt::Checked);
	QVERIFY(add->isEnabled());
	// Counted after ticking and filtering, so that a higher number later comes from the click on
	// the button.
	const int savesBefore = host.saves;

	add->click();
	QVERIFY(onDashboardPage(dock));
	// "s2" was there before, and "s1" and "c1" were ticked. "c2" was visible but not ticked, so it
	// stays out.
	QCOMPARE(controller.selectedUuids(), uuids({"s2", "s1", "c1"}));
	QVERIFY(host.saves > savesBefore);
	QCOMPARE(dock.shownItems().size(), 3);

	// Added items are no longer offered.
	pressAdd(dock);
	QCOMPARE(rows(listOf(openPickerPage(dock))),
		 (QStringList{QStringLiteral("Banner / Source"), QStringLiteral("Scene camera / Source")}));
}

void TestPicker::doubleClickAddsThatItemWithTheTicked()
{
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	// Simulated mouse clicks depend on real positions, so the window must be exposed and laid out
	// first.
	QVERIFY(QTest::qWaitForWindowExposed(&dock));
	pressAdd(dock);
	QTreeWidget *list = listOf(openPickerPage(dock));
	QVERIFY(list);
	tick(list, "Banner");

	// visualItemRect() gives viewport coordinates, which is why the clicks below go to the list's
	// viewport and not to the list itself.
	const QRect row = list->visualItemRect(rowNamed(list, "Scene camera"));
	QVERIFY(row.isValid());
	// A user's double-click: the first click, then the second, delivered as a double-click.
	QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
	QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
	QVERIFY(onDashboardPage(dock));
	// "c2" was ticked and "c3" just double-clicked; both are added in one go.
	QCOMPARE(controller.selectedUuids(), uuids({"s2", "c2", "c3"}));
}

void TestPicker::returnInTheFilterAddsOnlyWhenSomethingIsTicked_data()
{
	QTest::addColumn<bool>("ticked");
	QTest::newRow("nothing ticked") << false;
	QTest::newRow("one ticked") << true;
}

void TestPicker::returnInTheFilterAddsOnlyWhenSomethingIsTicked()
{
	QFETCH(bool, ticked);
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	pressAdd(dock);
	QScrollArea *page = openPickerPage(dock);
	QVERIFY(page);
	if (ticked)
		tick(listOf(page), "Stage");
	const int savesBefore = host.saves;

	QTest::keyClick(filterOf(page), Qt::Key_Return);
	// `ticked` doubles as the expected result: with a tick, Return adds and closes the page;
	// without one, the same page stays open and nothing is saved.
	QCOMPARE(onDashboardPage(dock), ticked);
	QCOMPARE(openPickerPage(dock) == page, !ticked);
	QCOMPARE(controller.selectedUuids(), ticked ? uuids({"s2", "s1"}) : uuids({"s2"}));
	QCOMPARE(host.saves > savesBefore, ticked);
}

void TestPicker::leavingAddsNothing_data()
{
	QTest::addColumn<QString>("way");
	QTest::newRow("Cancel") << QStringLiteral("Cancel");
	QTest::newRow("Escape") << QStringLiteral("Escape");
	QTest::newRow("+ Add again") << QStringLiteral("+ Add");
}

void TestPicker::leavingAddsNothing()
{
	QFETCH(QString, way);
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	// The Escape row needs keyboard focus in the filter, and that takes an active window.
	QVERIFY(QTest::qWaitForWindowActive(&dock));
	pressAdd(dock);
	QScrollArea *page = openPickerPage(dock);
	QVERIFY(page);
	tick(listOf(page), "Stage");
	// QPointer turns null when the page is destroyed, so the end of the test can tell deleting
	// from hiding.
	QPointer<QScrollArea> watched = page;
	const int savesBefore = host.saves;

	if (way == QStringLiteral("Cancel")) {
		page->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
	} else if (way == QStringLiteral("Escape")) {
		// The filter has the focus when the page opens, so Escape must work from there without a
		// click elsewhere first.
		QVERIFY(filterOf(page)->hasFocus());
		QTest::keyClick(filterOf(page), Qt::Key_Escape);
	} else {
		pressAdd(dock);
	}
	QVERIFY(onDashboardPage(dock));
	QCOMPARE(controller.selectedUuids(), uuids({"s2"}));
	QCOMPARE(host.saves, savesBefore);
	// Objects given to deleteLater() go when their DeferredDelete event is delivered. The test
	// function does not return to an event loop here, so it delivers those events itself.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QVERIFY(watched.isNull());
}

// Every load of a scene collection's saved data counts up `generation` and
// closes the page; an accept that still reaches a page opened before the
// load must not add the old collection's choices to the new one.
void TestPicker::collectionLoadMakesTheOpenPageVoid()
{
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	pressAdd(dock);
	QScrollArea *page = openPickerPage(dock);
	QVERIFY(page);
	tick(listOf(page), "Alpha cam");
	const int savesBefore = host.saves;

	// Raises the counter without closing the page, which reproduces the late accept: the page is
	// still open but belongs to the earlier load.
	ControllerTestAccess::generation(controller)++;
	addSelectedOf(page)->click();
	// The page closes as it would after a normal accept, but selection and save count stay as they
	// were.
	QVERIFY(onDashboardPage(dock));
	QCOMPARE(controller.selectedUuids(), uuids({"s2"}));
	QCOMPARE(host.saves, savesBefore);

	// A page opened after the load belongs to the new collection.
	pressAdd(dock);
	// The page is looked up again, because the earlier pointer belongs to the page that was
	// closed.
	page = openPickerPage(dock);
	tick(listOf(page), "Alpha cam");
	addSelectedOf(page)->click();
	QCOMPARE(controller.selectedUuids(), uuids({"s2", "c1"}));
}

QTEST_MAIN(TestPicker)
#include "test-picker.moc"
