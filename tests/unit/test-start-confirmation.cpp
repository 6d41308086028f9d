// SPDX-License-Identifier: GPL-2.0-or-later
// The confirmation behind the Start button: what it says and offers, which
// ways out of it start a run, and the host events that close it.
#include "controller-test-access.hpp"
#include "fake-host.hpp"
#include "ui/dock.hpp"
#include "ui/tool-dialog.hpp"
#include "widget-lookup.hpp"

#include <obs-frontend-api.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Both texts are matched whole, against the controller's result text and the dock's status line,
// so a change of wording in the program has to be made here too.
const QString folderMessage = QStringLiteral("Choose an absolute path for the output folder.");
const QString emptyDashboardMessage = QStringLiteral("Use + Add to select a scene or source.");

// A loaded dock with one scene on the dashboard. Its output folder is
// relative, so a start that goes ahead stops at the folder check with the
// check's message, before any recording would be created.
void prepare(FakeHost &host, RecordingController &controller, Dock &dock)
{
	// The id "s1" has to match the selection set below: a selected id that the host does not offer
	// counts as an empty dashboard, and then no dialog opens.
	host.offered = {hostScene("s1", "Stage")};
	// Without a loaded collection a request to start is dropped without a message, as the "no
	// collection loaded" row of offeredOnlyWhileIdle expects.
	controller.setLoaded(true);
	dock.setEnabled(true);
	ControllerTestAccess::selection(controller) = {QStringLiteral("s1")};
	dock.settingsControls().folder->setText(QStringLiteral("recordings"));
}

// Returns null when the press opened nothing. The lookup goes by object name among the dock's
// children, so a closed dialog that still awaits deletion could be found as well; flush deferred
// deletes before asking for a new one.
QDialog *openConfirmation(Dock &dock)
{
	findByAccessibleName<QPushButton>(&dock, QStringLiteral("Start or stop ISO recordings"))->click();
	return dock.findChild<QDialog *>(QStringLiteral("tandrelStartConfirmation"));
}

QPushButton *buttonOf(QDialog *dialog, const char *text)
{
	return findByText<QPushButton>(dialog, QString::fromUtf8(text));
}

// Asks isHidden() and not isVisible(): the tests never show the dock, and a child of an unshown
// parent is not visible even when nobody has hidden it.
bool statusLineShows(Dock &dock, const QString &text)
{
	QLabel *status = findByText<QLabel>(&dock, text);
	return status && !status->isHidden();
}

enum class WayOut { CancelButton, Escape, ReturnAtOnce, WindowClosed, IsoOnly, Both };

// The two key presses go to whatever widget has the focus, so the dialog's window must be active
// before this is called; otherwise focusWidget() may be null.
void leave(QDialog *dialog, WayOut way)
{
	switch (way) {
	case WayOut::CancelButton:
		dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
		break;
	case WayOut::Escape:
		// A push button does not use Escape, so the key travels up from the focused button to the
		// dialog, which rejects itself.
		QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
		break;
	case WayOut::ReturnAtOnce:
		QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
		break;
	case WayOut::WindowClosed:
		// Closing a visible QDialog goes through reject(), so this too ends with the result 0.
		dialog->close();
		break;
	case WayOut::IsoOnly:
		buttonOf(dialog, "Start ISO only")->click();
		break;
	case WayOut::Both:
		buttonOf(dialog, "Start both")->click();
		break;
	}
}

} // namespace

// Lets QTest carry a WayOut in a data column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(WayOut)

class TestStartConfirmation : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void textsButtonsAndFocus_data();
	void textsButtonsAndFocus();
	void everyWayOut_data();
	void everyWayOut();
	void emptyDashboardOpensNoDialog_data();
	void emptyDashboardOpensNoDialog();
	void secondPressRaisesTheOpenDialog();
	void offeredOnlyWhileIdle_data();
	void offeredOnlyWhileIdle();
	void hostEventsDismissIt_data();
	void hostEventsDismissIt();
};

void TestStartConfirmation::textsButtonsAndFocus_data()
{
	QTest::addColumn<bool>("obsRecording");
	QTest::addColumn<QString>("text");
	QTest::newRow("OBS idle") << false
				  << QStringLiteral("Start separate files for the selected scenes and sources. Start "
						    "both also starts the main OBS recording.");
	QTest::newRow("OBS recording") << true
				       << QStringLiteral("Start separate files for the selected scenes and sources. "
							 "The main OBS recording is already running.");
}

void TestStartConfirmation::textsButtonsAndFocus()
{
	QFETCH(bool, obsRecording);
	QFETCH(QString, text);
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	// Set before the press, because the text and the state of "Start both" are checked as they are
	// right after opening.
	host.obsRecording = obsRecording;

	QDialog *dialog = openConfirmation(dock);
	QVERIFY(dialog);
	QCOMPARE(dock.startConfirmation, dialog);
	QVERIFY(dynamic_cast<ToolDialog *>(dialog));
	QCOMPARE(dialog->parentWidget(), &dock);
	QCOMPARE(dialog->windowTitle(), QStringLiteral("Start ISO recordings"));
	// Being non-modal, it leaves the dock usable while it is open, which is how a second press can
	// reach it.
	QVERIFY(!dialog->isModal());
	QVERIFY(dialog->isVisible());

	auto *layout = qobject_cast<QVBoxLayout *>(dialog->layout());
	QVERIFY(layout);
	QCOMPARE(layout->count(), 2);
	auto *label = qobject_cast<QLabel *>(layout->itemAt(0)->widget());
	QVERIFY(label);
	QCOMPARE(label->text(), text);
	QVERIFY(label->wordWrap());
	QCOMPARE(label->maximumWidth(), 360);

	auto *box = qobject_cast<QDialogButtonBox *>(layout->itemAt(1)->widget());
	QVERIFY(box);
	QCOMPARE(box->buttons().size(), 3);
	QPushButton *cancel = box->button(QDialogButtonBox::Cancel);
	QPushButton *isoOnly = buttonOf(dialog, "Start ISO only");
	QPushButton *both = buttonOf(dialog, "Start both");
	QVERIFY(cancel && isoOnly && both);
	// The accept role makes the button box emit accepted(). The action role emits neither
	// accepted() nor rejected(), so "Start both" needs a handler of its own to end with a
	// different result.
	QCOMPARE(box->buttonRole(isoOnly), QDialogButtonBox::AcceptRole);
	QCOMPARE(box->buttonRole(both), QDialogButtonBox::ActionRole);
	// Push buttons in a dialog are auto-default unless told otherwise, and such a button becomes
	// the default once it has the focus. With this off, Return stays with Cancel even after
	// tabbing to a start button.
	QVERIFY(!isoOnly->autoDefault());
	QVERIFY(!both->autoDefault());
	QVERIFY(isoOnly->isEnabled());
	// OBS's recording cannot be started a second time.
	QCOMPARE(both->isEnabled(), !obsRecording);

	QVERIFY(cancel->isDefault());
	QVERIFY(!isoOnly->isDefault() && !both->isDefault());
	// Qt reports a focus widget only for the active window, so the focus cannot be checked before
	// this.
	QVERIFY(QTest::qWaitForWindowActive(dialog));
	QCOMPARE(QApplication::focusWidget(), cancel);
}

void TestStartConfirmation::everyWayOut_data()
{
	QTest::addColumn<WayOut>("way");
	// 0 and 1 are QDialog's Rejected and Accepted; 2 is an extra value that tells "Start both"
	// from "Start ISO only".
	QTest::addColumn<int>("result");
	QTest::addColumn<bool>("starts");
	QTest::newRow("Cancel") << WayOut::CancelButton << 0 << false;
	QTest::newRow("Escape") << WayOut::Escape << 0 << false;
	// Cancel has the focus: a hasty Return must not start anything.
	QTest::newRow("Return at once") << WayOut::ReturnAtOnce << 0 << false;
	QTest::newRow("window closed") << WayOut::WindowClosed << 0 << false;
	QTest::newRow("Start ISO only") << WayOut::IsoOnly << 1 << true;
	QTest::newRow("Start both") << WayOut::Both << 2 << true;
}

// Which run each start begins needs real recordings: the engine tests check
// it (test-start-choices). Here a start shows as the folder check's message.
void TestStartConfirmation::everyWayOut()
{
	QFETCH(WayOut, way);
	QFETCH(int, result);
	QFETCH(bool, starts);
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	QDialog *dialog = openConfirmation(dock);
	QVERIFY(dialog);
	QVERIFY(QTest::qWaitForWindowActive(dialog));
	QVERIFY(QApplication::focusWidget());
	// The spy and the pointer must exist before the dialog is left: finished() is checked straight
	// after leave(), with no event loop run in between.
	QSignalSpy finished(dialog, &QDialog::finished);
	QPointer<QDialog> watched = dialog;

	leave(dialog, way);
	QCOMPARE(finished.size(), 1);
	QCOMPARE(finished.at(0).at(0).toInt(), result);
	QVERIFY(!dialog->isVisible());
	QVERIFY(!dock.startConfirmation);
	// Holds for the starting rows too, since the relative folder "recordings" stops them before a
	// run begins.
	QVERIFY(!controller.run().isRecording());
	QCOMPARE(controller.resultText(), starts ? folderMessage : QString());
	QCOMPARE(statusLineShows(dock, folderMessage), starts);

	// No event loop runs here to carry out a deleteLater(), so its event is delivered by hand. A
	// null pointer afterwards proves that the closed dialog does not pile up under the dock.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QVERIFY(watched.isNull());
	// Nothing is left open: the next press asks again.
	QVERIFY(openConfirmation(dock));
}

void TestStartConfirmation::emptyDashboardOpensNoDialog_data()
{
	QTest::addColumn<QStringList>("selected");
	QTest::newRow("nothing selected") << QStringList();
	// The set is not empty here, but the host offers only "s1", so nothing selected can be
	// recorded.
	QTest::newRow("selection gone from OBS") << QStringList{QStringLiteral("deleted-in-obs")};
}

void TestStartConfirmation::emptyDashboardOpensNoDialog()
{
	QFETCH(QStringList, selected);
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	// Has to follow prepare(), which selects "s1".
	ControllerTestAccess::selection(controller) = QSet<QString>(selected.cbegin(), selected.cend());

	QVERIFY(!openConfirmation(dock));
	QVERIFY(!dock.startConfirmation);
	QCOMPARE(controller.resultText(), emptyDashboardMessage);
	QVERIFY(statusLineShows(dock, emptyDashboardMessage));
}

void TestStartConfirmation::secondPressRaisesTheOpenDialog()
{
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	QDialog *first = openConfirmation(dock);
	QVERIFY(first);

	QCOMPARE(openConfirmation(dock), first);
	// Counted because findChild() returns just one match and would not reveal a second dialog.
	QCOMPARE(dock.findChildren<QDialog *>(QStringLiteral("tandrelStartConfirmation")).size(), 1);
	QCOMPARE(dock.startConfirmation, first);
	QVERIFY(first->isVisible());
	QVERIFY(QTest::qWaitForWindowActive(first));
}

void TestStartConfirmation::offeredOnlyWhileIdle_data()
{
	QTest::addColumn<bool>("loaded");
	QTest::addColumn<bool>("recording");
	QTest::addColumn<bool>("finishing");
	QTest::newRow("no collection loaded") << false << false << false;
	QTest::newRow("run active") << true << true << false;
	QTest::newRow("files finishing") << true << false << true;
}

void TestStartConfirmation::offeredOnlyWhileIdle()
{
	QFETCH(bool, loaded);
	QFETCH(bool, recording);
	QFETCH(bool, finishing);
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	// Overrides the loaded state that prepare() has set, so it must come after it.
	controller.setLoaded(loaded);
	// Finishing follows a recording, so the "files finishing" row passes through startRecording()
	// first and then startFinishing(), although its recording column is false.
	if (recording || finishing)
		ControllerTestAccess::run(controller).startRecording(false, false);
	if (finishing)
		ControllerTestAccess::run(controller).startFinishing();

	// Called directly, so that the refusal is tested whatever the button does or allows in these
	// states.
	dock.requestStart();
	QVERIFY(!dock.startConfirmation);
	QVERIFY(!dock.findChild<QDialog *>(QStringLiteral("tandrelStartConfirmation")));
	// Refused silently, unlike the empty dashboard, which gives a message.
	QVERIFY(controller.resultText().isEmpty());
}

void TestStartConfirmation::hostEventsDismissIt_data()
{
	QTest::addColumn<int>("event");
	QTest::addColumn<bool>("dismisses");
	// True only for the event on which a followed start is tried; "recording starting" already
	// closes the dialog but starts nothing yet.
	QTest::addColumn<bool>("followStarts");
	QTest::newRow("recording starting") << int(OBS_FRONTEND_EVENT_RECORDING_STARTING) << true << false;
	// Follow is on: OBS's start still starts a run of its own.
	QTest::newRow("recording started") << int(OBS_FRONTEND_EVENT_RECORDING_STARTED) << true << true;
	QTest::newRow("recording stopping") << int(OBS_FRONTEND_EVENT_RECORDING_STOPPING) << true << false;
	QTest::newRow("recording stopped") << int(OBS_FRONTEND_EVENT_RECORDING_STOPPED) << true << false;
	QTest::newRow("collection changing") << int(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING) << true << false;
	QTest::newRow("collection clean-up") << int(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP) << true << false;
	QTest::newRow("profile changing") << int(OBS_FRONTEND_EVENT_PROFILE_CHANGING) << true << false;
	QTest::newRow("exit") << int(OBS_FRONTEND_EVENT_EXIT) << true << false;
	// The last two rows are the counter-check: events that leave the answer open must not take the
	// dialog away.
	QTest::newRow("scene changed") << int(OBS_FRONTEND_EVENT_SCENE_CHANGED) << false << false;
	QTest::newRow("recording paused") << int(OBS_FRONTEND_EVENT_RECORDING_PAUSED) << false << false;
}

void TestStartConfirmation::hostEventsDismissIt()
{
	QFETCH(int, event);
	QFETCH(bool, dismisses);
	QFETCH(bool, followStarts);
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	prepare(host, controller, dock);
	// On for every row, so that an empty result text shows that the event itself started nothing,
	// not that following was off.
	dock.settingsControls().follow->setChecked(true);
	QDialog *dialog = openConfirmation(dock);
	QVERIFY(dialog);
	QSignalSpy finished(dialog, &QDialog::finished);
	QPointer<QDialog> watched = dialog;

	controller.handleHostEvent(event);
	// True even when follow tries a start, because that start meets the same relative folder and
	// ends with the folder message.
	QVERIFY(!controller.run().isRecording());
	QCOMPARE(controller.resultText(), followStarts ? folderMessage : QString());
	if (!dismisses) {
		QVERIFY(finished.isEmpty());
		QVERIFY(dialog->isVisible());
		QCOMPARE(dock.startConfirmation, dialog);
		return;
	}
	// Closed as cancelled: its own result handler starts nothing.
	QCOMPARE(finished.size(), 1);
	// Rejected is what Cancel gives as well. In the "recording started" row the single folder
	// message therefore comes from follow, not from the dialog.
	QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
	QVERIFY(!dialog->isVisible());
	QVERIFY(!dock.startConfirmation);
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QVERIFY(watched.isNull());
}

// Creates a full QApplication, which the dock and its dialog need as widgets.
QTEST_MAIN(TestStartConfirmation)
#include "test-start-confirmation.moc"
