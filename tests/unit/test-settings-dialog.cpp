// SPDX-License-Identifier: GPL-2.0-or-later
// The settings window as a user meets it, and what each of its controls does.
#include "controller-test-access.hpp"
#include "fake-host.hpp"
#include "ui/dock.hpp"
#include "ui/elided-label.hpp"
#include "widget-lookup.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

namespace {

// Found by object name among the dock's children, which works while the window is hidden. Null
// when there is none; the first test checks that, the others rely on it.
QDialog *settingsWindow(Dock &dock)
{
	return dock.findChild<QDialog *>(QStringLiteral("tandrelSettings"));
}

// Each tab holds a scroll area, and the form is the layout of the widget inside it. Gives null
// when the page is not a scroll area or the layout is not a form.
QFormLayout *tabForm(QTabWidget *tabs, int index)
{
	auto *scroll = qobject_cast<QScrollArea *>(tabs->widget(index));
	return scroll ? qobject_cast<QFormLayout *>(scroll->widget()->layout()) : nullptr;
}

// The label texts of a form's rows, "" for a full row.
QStringList rowLabels(QFormLayout *form)
{
	QStringList labels;
	for (int row = 0; row < form->rowCount(); row++) {
		// A row that spans both columns has no item in the label column, so it reads as empty
		// text, as does a row whose label is some other widget.
		QLayoutItem *label = form->itemAt(row, QFormLayout::LabelRole);
		auto *text = label ? qobject_cast<QLabel *>(label->widget()) : nullptr;
		labels.append(text ? text->text() : QString());
	}
	return labels;
}

QStringList comboItems(QComboBox *combo)
{
	QStringList items;
	for (int i = 0; i < combo->count(); i++)
		items.append(combo->itemText(i));
	return items;
}

QString namingLine(Dock &dock)
{
	// The line may be shortened to fit its width, so its full text is read and not text(). A
	// missing label gives a text of its own, which then shows up in the failed comparison instead
	// of crashing the test.
	auto *label = dynamic_cast<ElidedLabel *>(dock.findChild<QLabel *>(QStringLiteral("tandrelDefaultNaming")));
	return label ? label->fullText() : QStringLiteral("(no naming line)");
}

// Reaches the label by position: tab 1 is Naming and its row 2 is "Example", the order that
// tabsAndRowsInOrder() fixes. Moving either means changing the numbers here, as nothing on the way
// is checked for null.
QLabel *exampleLabel(Dock &dock)
{
	QFormLayout *naming = tabForm(settingsWindow(dock)->findChild<QTabWidget *>(), 1);
	return qobject_cast<QLabel *>(naming->itemAt(2, QFormLayout::FieldRole)->widget());
}

} // namespace

// Each test makes its own controller and dock, so no setting carries over from one to the next.
// The controller, and the host where there is one, is declared before the dock that refers to it
// and is therefore destroyed after it.
class TestSettingsDialog : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void tabsAndRowsInOrder();
	void controlsStartWithTheDefaults();
	void settingsButtonShowsAndCloseHides();
	void patternFieldUpdatesNamingAtEveryKeystroke();
	void fileTypeChangesTheExampleAtOnce();
	void savesAreRequestedOnlyWhileLoaded();
	void tokenToolsWriteIntoThePattern();
	void openReportsAMissingFolderBesideTheButton();
	void returnInAFieldOnlyFinishesTheEdit();
};

void TestSettingsDialog::tabsAndRowsInOrder()
{
	RecordingController controller;
	Dock dock(controller);
	QDialog *settings = settingsWindow(dock);
	QVERIFY(settings);
	QCOMPARE(settings->windowTitle(), QStringLiteral("Tandrel Settings"));
	QCOMPARE(settings->size(), QSize(500, 305));
	auto *tabs = settings->findChild<QTabWidget *>();
	QStringList tabNames;
	for (int i = 0; i < tabs->count(); i++)
		tabNames.append(tabs->tabText(i));
	QCOMPARE(tabNames, (QStringList{QStringLiteral("Recording"), QStringLiteral("Naming"), QStringLiteral("View"),
					QStringLiteral("Compatibility"), QStringLiteral("About")}));

	// One list for each tab, in tab order. A row without a label reads as empty text, so an empty
	// TANDREL_TESTED_SYSTEM would pass for such a row; the check further down that it is not empty
	// rules that out.
	const QList<QStringList> expectedRows = {
		// The last two rows: "Start and stop with OBS recording" and "Write a
		// timeline for editors", check boxes without a label.
		{QStringLiteral("Output folder"), QString(), QStringLiteral("Audio"), QStringLiteral("Encoder"),
		 QStringLiteral("File type"), QString(), QString()},
		{QStringLiteral("Naming pattern"), QString(), QStringLiteral("Example")},
		{QStringLiteral("Card size"), QString(), QString()},
		{QStringLiteral("Your OBS version"), QString(), QStringLiteral(TANDREL_TESTED_SYSTEM)},
		{QString(), QStringLiteral("Developer"), QStringLiteral("Version")},
	};
	// Indexing expectedRows by the tab is within bounds because the comparison of the names above
	// has already ended the test unless there are exactly five tabs.
	for (int i = 0; i < tabs->count(); i++) {
		QFormLayout *form = tabForm(tabs, i);
		QVERIFY(form);
		QCOMPARE(form->contentsMargins(), QMargins(10, 10, 10, 10));
		QCOMPARE(form->verticalSpacing(), 8);
		QCOMPARE(form->rowWrapPolicy(), QFormLayout::WrapLongRows);
		QCOMPARE(form->fieldGrowthPolicy(), QFormLayout::AllNonFixedFieldsGrow);
		QCOMPARE(rowLabels(form), expectedRows[i]);
	}

	auto *website = findByText<QLabel>(settings, QStringLiteral("Tandrel for OBS Studio"));
	QVERIFY(website);
	QVERIFY(findByText<QLabel>(settings, QStringLiteral("Tandrel contributors")));
	QVERIFY(findByText<QLabel>(settings, QStringLiteral(TANDREL_VERSION)));
	// The tests run in the test environment, so the tab names it and its OBS.
	QVERIFY(!QStringLiteral(TANDREL_TESTED_SYSTEM).isEmpty());
	QVERIFY(findByText<QLabel>(settings, QStringLiteral(TANDREL_TESTED_OBS_VERSION)));
	// The site is shown by its name; the bare address must not stand in the tab as a label's text.
	QVERIFY(!findByText<QLabel>(settings, QStringLiteral("https://tandrel.org")));
}

void TestSettingsDialog::controlsStartWithTheDefaults()
{
	RecordingController controller;
	Dock dock(controller);
	QDialog *settings = settingsWindow(dock);

	auto *folder = findByAccessibleName<QLineEdit>(settings, QStringLiteral("Output folder"));
	// The part before the last name depends on the machine and the user, so the test fixes just
	// the ending and that the path is absolute.
	QVERIFY(folder->text().endsWith(QStringLiteral("Tandrel")));
	QVERIFY(QDir::isAbsolutePath(folder->text()));

	auto *audio = findByAccessibleName<QComboBox>(settings, QStringLiteral("Audio for recordings"));
	QCOMPARE(comboItems(audio), (QStringList{QStringLiteral("Scene or source audio"), QStringLiteral("Silent"),
						 QStringLiteral("OBS audio track 1")}));
	QCOMPARE(audio->currentIndex(), 0);

	auto *encoder = findByAccessibleName<QComboBox>(settings, QStringLiteral("Recording encoder"));
	// Without OBS, OBS offers no encoder: only "Match OBS recording".
	QCOMPARE(comboItems(encoder), (QStringList{QStringLiteral("Match OBS recording")}));
	// The item carries the saved name of the choice beside the text the user reads, so rewording
	// the entry does not change what is stored.
	QCOMPARE(encoder->itemData(0).toString(), QStringLiteral("match_obs"));
	QVERIFY(encoder->toolTip().startsWith(QStringLiteral("Match OBS recording: each ISO records with the video "
							     "encoder and settings of OBS's own recording")));

	auto *fileType = findByAccessibleName<QComboBox>(settings, QStringLiteral("Recording file type"));
	// Eleven entries, index 0 to 10, and the list starts on the last. Other tests here pick file
	// types by index, so an entry added in the middle shifts their expected endings.
	QCOMPARE(fileType->count(), 11);
	QCOMPARE(fileType->itemText(9), QStringLiteral("HLS (.m3u8 + .ts)"));
	QCOMPARE(fileType->currentIndex(), 10);

	auto *pattern = findByAccessibleName<QLineEdit>(settings, QStringLiteral("Filename pattern"));
	QCOMPARE(pattern->text(), QStringLiteral("{date}_{time}_{source}"));
	// The same text as the starting pattern: a field left empty shows the pattern that is then
	// used.
	QCOMPARE(pattern->placeholderText(), QStringLiteral("{date}_{time}_{source}"));
	QCOMPARE(pattern->maxLength(), 256);
	// The limit holds for text set by code as well as for typing: 300 characters become 256. This
	// leaves the field changed, so checks of the starting pattern belong above.
	pattern->setText(QString(300, QLatin1Char('a')));
	QCOMPARE(pattern->text().size(), 256);

	auto *cardSize = findByAccessibleName<QComboBox>(settings, QStringLiteral("Dashboard size"));
	QCOMPARE(comboItems(cardSize),
		 (QStringList{QStringLiteral("Compact"), QStringLiteral("Standard"), QStringLiteral("Large")}));
	// QVERIFY2 prints the name, which tells the boxes apart when one of them is off. A box that
	// cannot be found would crash here instead.
	for (const char *name : {"Start and stop with OBS recording", "Show video previews", "Show audio meters"})
		QVERIFY2(findByAccessibleName<QCheckBox>(settings, QString::fromUtf8(name))->isChecked(), name);
	QCOMPARE(findByAccessibleName<QCheckBox>(settings, QStringLiteral("Show audio meters"))->toolTip(),
		 QStringLiteral("Show audio levels in the dashboard. Recording audio is unchanged."));
}

void TestSettingsDialog::settingsButtonShowsAndCloseHides()
{
	RecordingController controller;
	Dock dock(controller);
	// Qt does not deliver clicks to a disabled widget, so the dock is enabled by hand here,
	// without a collection being loaded.
	dock.setEnabled(true);
	QDialog *settings = settingsWindow(dock);
	auto *open = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Recording settings"));
	QTest::mouseClick(open, Qt::LeftButton);
	// The dock itself is not shown in this test. A dialog is a window of its own, so it can be
	// visible all the same.
	QVERIFY(settings->isVisible());
	// Whether a standard button's text carries the "&" of a keyboard shortcut depends on the
	// platform and style, so both spellings are tried.
	auto *close = findByText<QPushButton>(settings, QStringLiteral("&Close"));
	if (!close)
		close = findByText<QPushButton>(settings, QStringLiteral("Close"));
	QVERIFY(close);
	QTest::mouseClick(close, Qt::LeftButton);
	QVERIFY(!settings->isVisible());

	// The same pointer is used again after closing: the window is hidden, not destroyed, and opens
	// a second time. Escape must hide it just as the button does.
	QTest::mouseClick(open, Qt::LeftButton);
	QVERIFY(settings->isVisible());
	QTest::keyClick(settings, Qt::Key_Escape);
	QVERIFY(!settings->isVisible());
}

void TestSettingsDialog::patternFieldUpdatesNamingAtEveryKeystroke()
{
	RecordingController controller;
	Dock dock(controller);
	dock.setEnabled(true);
	auto *pattern = findByAccessibleName<QLineEdit>(settingsWindow(dock), QStringLiteral("Filename pattern"));
	settingsWindow(dock)->findChild<QComboBox *>()->setCurrentIndex(0);
	auto *fileType = findByAccessibleName<QComboBox>(settingsWindow(dock), QStringLiteral("Recording file type"));
	// Entry 0 is MKV. Choosing it fixes the ending of the examples below, whatever the list starts
	// on.
	fileType->setCurrentIndex(0);

	pattern->clear();
	// Half a token is shown as typed. The line follows the text at each key and does not wait for
	// the edit to be finished.
	QTest::keyClicks(pattern, QStringLiteral("{ty"));
	QCOMPARE(namingLine(dock), QStringLiteral("{ty"));
	QTest::keyClicks(pattern, QStringLiteral("pe}"));
	QCOMPARE(namingLine(dock), QStringLiteral("{type}"));
	// No entries yet: the example is named for a sample scene called "Main Scene".
	QCOMPARE(exampleLabel(dock)->text(), QStringLiteral("scene.mkv"));

	// Spaces alone count as no pattern, so both the line and the example go back to the default
	// one.
	pattern->setText(QStringLiteral("   "));
	QCOMPARE(namingLine(dock), QStringLiteral("{date}_{time}_{source}"));
	// Only the end is compared, because the date and time in front come from the clock.
	QVERIFY(exampleLabel(dock)->text().endsWith(QStringLiteral("_Main Scene.mkv")));
}

void TestSettingsDialog::fileTypeChangesTheExampleAtOnce()
{
	RecordingController controller;
	Dock dock(controller);
	auto *pattern = findByAccessibleName<QLineEdit>(settingsWindow(dock), QStringLiteral("Filename pattern"));
	auto *fileType = findByAccessibleName<QComboBox>(settingsWindow(dock), QStringLiteral("Recording file type"));
	// Without date and time the names do not depend on the clock and can be compared whole.
	pattern->setText(QStringLiteral("{source}_{session}_{clip}"));

	// The numbers are positions in the file type list. HLS is the odd one: its recording is a
	// folder with a playlist inside, so the example becomes a path and does not just get another
	// ending.
	const QList<QPair<int, QString>> cases = {
		{5, QStringLiteral("Main Scene_001_01.mp4")},
		{2, QStringLiteral("Main Scene_001_01.mov")},
		{7, QStringLiteral("Main Scene_001_01.flv")},
		{8, QStringLiteral("Main Scene_001_01.ts")},
		{9, QStringLiteral("Main Scene_001_01.hls/index.m3u8")},
	};
	// A combo box reports a change only when the index really changes. The list starts on 10 and
	// no case repeats the one before, so each step has something to react to.
	for (const auto &[index, expected] : cases) {
		fileType->setCurrentIndex(index);
		QCOMPARE(exampleLabel(dock)->text(), expected);
	}

	// The example names the first entry on the dashboard, in available order.
	ControllerTestAccess::offeredItems(controller) = {
		{QStringLiteral("u1"), QStringLiteral("Cam"), QStringLiteral("V4L2"), false},
		{QStringLiteral("u2"), QStringLiteral("Desk"), QStringLiteral("Image"), false}};
	// "Cam" comes first in the offered list but is not selected, so a name taken from the first
	// offered entry would show here.
	ControllerTestAccess::selection(controller) = {QStringLiteral("u2")};
	// The entries were put straight into the controller, so the dock is asked to work the example
	// out again. The file type is still the last one of the loop, HLS.
	dock.refreshNamingPreview();
	QCOMPARE(exampleLabel(dock)->text(), QStringLiteral("Desk_001_01.hls/index.m3u8"));
}

void TestSettingsDialog::savesAreRequestedOnlyWhileLoaded()
{
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	dock.setEnabled(true); // usable widgets, but no collection loaded yet
	// A reference to the host's own counter: setting it to 0 below resets the count in the host.
	int &saves = host.saves;
	QDialog *settings = settingsWindow(dock);
	auto *audio = findByAccessibleName<QComboBox>(settings, QStringLiteral("Audio for recordings"));
	auto *encoder = findByAccessibleName<QComboBox>(settings, QStringLiteral("Recording encoder"));
	auto *fileType = findByAccessibleName<QComboBox>(settings, QStringLiteral("Recording file type"));
	auto *cardSize = findByAccessibleName<QComboBox>(settings, QStringLiteral("Dashboard size"));
	auto *follow = findByAccessibleName<QCheckBox>(settings, QStringLiteral("Start and stop with OBS recording"));
	auto *timeline = findByAccessibleName<QCheckBox>(settings, QStringLiteral("Write a timeline for editors"));
	// The timeline box starts checked; the toggles below are counted from there.
	QVERIFY(timeline && timeline->isChecked());
	auto *previews = findByAccessibleName<QCheckBox>(settings, QStringLiteral("Show video previews"));
	auto *meters = findByAccessibleName<QCheckBox>(settings, QStringLiteral("Show audio meters"));
	auto *folder = findByAccessibleName<QLineEdit>(settings, QStringLiteral("Output folder"));
	auto *pattern = findByAccessibleName<QLineEdit>(settings, QStringLiteral("Filename pattern"));

	// Steps to the next entry and wraps round at the end. With a single entry the index would stay
	// and nothing would be reported, so each list needs at least two. With this host the encoder
	// goes from the match to x264 on the first pass and back to the match on the second.
	auto next = [](QComboBox *combo) {
		combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
	};
	// One action for each control that can change a setting. They run twice, first before a
	// collection is loaded and then after. The two text fields are told directly that an edit
	// finished, so neither focus nor typing is needed and the text stays the same.
	const QList<std::function<void()>> changes = {
		[&]() { next(audio); },
		[&]() { next(encoder); },
		[&]() { next(fileType); },
		[&]() { next(cardSize); },
		[&]() { follow->toggle(); },
		[&]() { timeline->toggle(); },
		[&]() { previews->toggle(); },
		[&]() { meters->toggle(); },
		[&]() { Q_EMIT folder->editingFinished(); },
		[&]() { Q_EMIT pattern->editingFinished(); },
		[&]() { findByText<QPushButton>(settings, QStringLiteral("Take"))->click(); },
		[&]() { findByText<QPushButton>(settings, QStringLiteral("Use recommended"))->click(); },
	};
	for (const auto &change : changes)
		change();
	// Nothing may be saved before loading: the settings then are not yet the collection's own, and
	// a save would write them over it.
	QCOMPARE(saves, 0);
	QVERIFY(controller.settings().encoder ==
		EncoderChoice::SoftwareX264); // the stored choice follows the list even before loading

	controller.setLoaded(true);
	// Counted one change at a time and exactly: a button that both sets the text and finishes the
	// edit must still ask for a single save. The number in the message is the position in the list
	// above, so change 1 is the encoder.
	for (int i = 0; i < changes.size(); i++) {
		saves = 0;
		changes[i]();
		QVERIFY2(saves == 1, qPrintable(QStringLiteral("change %1 asked for %2 saves").arg(i).arg(saves)));
	}
	// Toggled twice, the timeline setting is on again; once more turns it off.
	QVERIFY(controller.settings().timeline);
	// The box has been toggled once in each pass and is back on, so this toggle turns it off.
	timeline->toggle();
	QVERIFY(!controller.settings().timeline);
	// Typing alone does not save; finishing the edit does.
	saves = 0;
	// The keys go straight to the field and it keeps no focus, so no finished edit is reported by
	// accident.
	QTest::keyClicks(pattern, QStringLiteral("x"));
	QCOMPARE(saves, 0);
	QVERIFY(controller.settings().encoder.followsObs()); // the second change went back to "Match OBS recording"
}

void TestSettingsDialog::tokenToolsWriteIntoThePattern()
{
	RecordingController controller;
	Dock dock(controller);
	dock.setEnabled(true);
	QDialog *settings = settingsWindow(dock);
	// The buttons are looked up inside this widget and not in the whole window, so a control
	// elsewhere with the same text cannot be mistaken for one of them.
	QWidget *tools = settings->findChild<QWidget *>(QStringLiteral("tandrelNamingTools"));
	QVERIFY(tools);
	auto *pattern = findByAccessibleName<QLineEdit>(settings, QStringLiteral("Filename pattern"));

	// Paired with the tokens below by position, so the two lists must keep the same order. The
	// word on a button can differ from its token: "Take" writes {session}.
	const QStringList buttons = {QStringLiteral("Date"),  QStringLiteral("Time"),       QStringLiteral("Source"),
				     QStringLiteral("Scene"), QStringLiteral("Collection"), QStringLiteral("Take"),
				     QStringLiteral("Clip"),  QStringLiteral("Type")};
	const QStringList tokens = {QStringLiteral("{date}"),       QStringLiteral("{time}"),
				    QStringLiteral("{source}"),     QStringLiteral("{scene}"),
				    QStringLiteral("{collection}"), QStringLiteral("{session}"),
				    QStringLiteral("{clip}"),       QStringLiteral("{type}")};
	for (int i = 0; i < buttons.size(); i++) {
		auto *button =
			findByAccessibleName<QPushButton>(tools, QStringLiteral("Insert %1 token").arg(buttons[i]));
		QVERIFY2(button, qPrintable(buttons[i]));
		QCOMPARE(button->text(), buttons[i]);
		QCOMPARE(button->toolTip(), tokens[i]);
	}

	pattern->setText(QStringLiteral("ab_XY_cd"));
	// Selects the two characters from position 3, the "XY" of "ab_XY_cd". The token must replace
	// the selection and leave the rest alone.
	pattern->setSelection(3, 2);
	findByAccessibleName<QPushButton>(tools, QStringLiteral("Insert Take token"))->click();
	QCOMPARE(pattern->text(), QStringLiteral("ab_{session}_cd"));
	// Moving the cursor also drops any selection, so this covers the other case: the token goes in
	// at the cursor and removes nothing.
	pattern->setCursorPosition(0);
	findByAccessibleName<QPushButton>(tools, QStringLiteral("Insert Clip token"))->click();
	QCOMPARE(pattern->text(), QStringLiteral("{clip}ab_{session}_cd"));

	auto *recommended = findByText<QPushButton>(tools, QStringLiteral("Use recommended"));
	QCOMPARE(recommended->toolTip(), QStringLiteral("{date}_{time}_{source}"));
	// Replaces the whole text, including the tokens put in above, where the token buttons change
	// just one place.
	recommended->click();
	QCOMPARE(pattern->text(), QStringLiteral("{date}_{time}_{source}"));
}

// The message stays where the user clicked, through the dashboard's
// refreshes, until the folder is changed.
void TestSettingsDialog::openReportsAMissingFolderBesideTheButton()
{
	RecordingController controller;
	Dock dock(controller);
	dock.setEnabled(true);
	dock.show();
	QDialog *settings = settingsWindow(dock);
	// A label counts as visible only while the window it is in is shown, so the checks below need
	// the window open.
	settings->show();
	auto *folder = findByAccessibleName<QLineEdit>(settings, QStringLiteral("Output folder"));
	auto *open = findByText<QPushButton>(settings, QStringLiteral("Open"));
	const QString message = QStringLiteral("The output folder does not exist or could not be opened.");

	// Three ways a folder cannot be opened: none given, a path that is not absolute, and an
	// absolute one that does not exist. Each gets the same message.
	for (const QString &bad :
	     {QString(), QStringLiteral("relative/folder"), QStringLiteral("/no/such/tandrel/folder")}) {
		folder->setText(bad);
		open->click();
		// Looked up again in each round, so the test does not require the same label to be used
		// for the next message.
		QLabel *shown = findByText<QLabel>(settings, message);
		QVERIFY2(shown && shown->isVisible(), qPrintable(bad));
		// The text can be selected from the keyboard, so it can be reached and copied without a
		// mouse.
		QVERIFY(shown->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
		// The dashboard is drawn again while the message stands. Twice, so a message that outlasts
		// one refresh and goes with the next is noticed too.
		dock.renderDashboard(controller.snapshot());
		dock.renderDashboard(controller.snapshot());
		QVERIFY2(shown->isVisible(), qPrintable(bad));
		// Open is not clicked again, so the change of text alone has to hide the message. This
		// also starts the next round without one.
		folder->setText(QStringLiteral("/another/folder"));
		QVERIFY(!shown->isVisible());
	}
}

void TestSettingsDialog::returnInAFieldOnlyFinishesTheEdit()
{
	FakeHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	dock.setEnabled(true);
	int &saves = host.saves;
	// Finished edits ask for a save only once a collection is loaded, and the count at the end
	// depends on them.
	controller.setLoaded(true);
	QDialog *settings = settingsWindow(dock);
	settings->show();
	// Keyboard focus needs a window that is really on the screen, so the test waits for it and
	// fails here if it does not appear.
	QVERIFY(QTest::qWaitForWindowExposed(settings));
	auto *pattern = findByAccessibleName<QLineEdit>(settings, QStringLiteral("Filename pattern"));
	auto *folder = findByAccessibleName<QLineEdit>(settings, QStringLiteral("Output folder"));

	// A button taking Return would open the folder chooser (a modal window
	// that would block this test), insert a token or close the window.
	const QList<QPushButton *> buttons = settings->findChildren<QPushButton *>();
	// A push button inside a dialog is an auto default button unless told otherwise, and Return in
	// a field then clicks it. Each button added to the window has to turn this off, which is why
	// the loop takes whatever buttons it finds.
	for (QPushButton *button : buttons)
		QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->text()));
	for (QLineEdit *field : {pattern, folder}) {
		const QString before = field->text();
		field->setFocus();
		QTest::keyClick(field, Qt::Key_Return);
		// An inserted token would show up in the text, an opened folder chooser in the next check,
		// and a closed window in the one after.
		QCOMPARE(field->text(), before);
		QVERIFY(!QApplication::activeModalWidget());
		QVERIFY(settings->isVisible());
	}
	// Exactly two: moving the focus from the pattern to the folder must not count as a further
	// finished edit.
	QCOMPARE(saves, 2); // each Return finished an edit
}

// Widgets need a QApplication, so this main differs from the one of tests without a user
// interface.
QTEST_MAIN(TestSettingsDialog)
#include "test-settings-dialog.moc"
