// SPDX-License-Identifier: GPL-2.0-or-later
// The naming-override page as a user meets it from a card's "Rename…"
// button: what it shows, what Save, Return, Cancel and Escape do, and the
// cases where an accept must change nothing.
#include "controller-test-access.hpp"
#include "fake-host.hpp"
#include "ui/dock.hpp"
#include "widget-lookup.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace {

// Runs the real dock and controller against a fake host and works the naming page through its
// widgets: text is typed, buttons are clicked, and the outcome is read from the controller's
// overrides and the host's count of saves. Each test builds its own Fixture, which leaves a
// default pattern, one selected item and a save count of zero. State that a user could not set
// from the page, such as a run in progress or a reloaded collection, is written through
// ControllerTestAccess. Stored overrides have to be in place before open(), because the page fills
// its field when it opens.
const QString camUuid = QStringLiteral("u-cam");

// A loaded collection offering Cam (on the dashboard) and Stage; the saves
// counted are those after the setup.
struct Fixture {
	// The order of the members matters: the controller points to the host and the dock refers to
	// the controller, so each is built after, and destroyed before, what it uses.
	FakeHost host;
	RecordingController controller{&host};
	Dock dock{controller};
	// A reference, so it follows the host's counter without being updated.
	const int &saves = host.saves;

	Fixture()
	{
		host.offered = {{camUuid, QStringLiteral("Cam"), QStringLiteral("Video Capture"), false},
				{QStringLiteral("u-stage"), QStringLiteral("Stage"), QStringLiteral("Scene"), true}};
		host.programScene = QStringLiteral("Main Scene");
		controller.setLoaded(true);
		controller.refreshAvailableItems();
		dock.settingsControls().fileType->setCurrentIndex(int(FileType::Mkv));
		// Becomes the default pattern that the page shows as a placeholder and falls back to when
		// the field is blank.
		dock.settingsControls().pattern->setText(QStringLiteral("{source}_{clip}"));
		ControllerTestAccess::selection(controller) = {camUuid};
		dock.resize(360, 600);
		dock.show();
		dock.setEnabled(true);
		// Comes last because the setup above may itself cause saves; the tests compare with exact
		// counts.
		host.saves = 0;
	}

	// Null while no page is open, which is how the tests see that the page has closed.
	QScrollArea *page() const { return dock.currentPage(); }
	QLineEdit *field() const
	{
		return page() ? findByAccessibleName<QLineEdit>(page(), QStringLiteral("Recording naming override"))
			      : nullptr;
	}
	QLabel *example() const
	{
		return page() ? page()->findChild<QLabel *>(QStringLiteral("tandrelRenameExample")) : nullptr;
	}
	// Unlike field() and example(), this does not check for a missing page, so call it only while
	// one is open.
	QPushButton *button(QDialogButtonBox::StandardButton which) const
	{
		return page()->findChild<QDialogButtonBox *>()->button(which);
	}
	// A failed check in here returns from open() only; the calling test goes on, although the
	// failure is recorded.
	void open()
	{
		QVERIFY(QTest::qWaitForWindowExposed(&dock));
		dock.activateWindow();
		dock.openNamingOverride(camUuid);
		QVERIFY(page());
		QCOMPARE(page()->objectName(), QStringLiteral("tandrelRename"));
		// The page hands the keyboard to its field.
		QVERIFY(QTest::qWaitFor([this] { return field()->hasFocus(); }));
	}
	// Typing replaces the selected text. An empty string would send no keys and leave the old text
	// in place, so clear the field for that case.
	void type(const QString &text)
	{
		field()->selectAll();
		QTest::keyClicks(field(), text);
	}
};

} // namespace

class TestNamingOverride : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void pageShowsItemFieldAndExample();
	void exampleFollowsTheFieldAndTheRun();
	void acceptStoresTrimmedOrRemoves_data();
	void acceptStoresTrimmedOrRemoves();
	void cancelEscapeAndReloadChangeNothing();
	void unknownUuidOpensNothing();
	void tokenButtonsWriteIntoTheField();
};

void TestNamingOverride::pageShowsItemFieldAndExample()
{
	Fixture f;
	ControllerTestAccess::overrides(f.controller).insert(camUuid, QStringLiteral("{scene}_{clip}"));
	f.open();
	QVERIFY(findByText<QLabel>(f.page(), QStringLiteral("Naming pattern for Cam")));
	QVERIFY(findByText<QLabel>(
		f.page(), QStringLiteral("Applies to the next clip. Leave blank to use the default pattern.")));
	QCOMPARE(f.field()->text(), QStringLiteral("{scene}_{clip}"));
	QCOMPARE(f.field()->placeholderText(), QStringLiteral("{source}_{clip}"));
	QCOMPARE(f.field()->maxLength(), 256);
	// The stored pattern is selected on opening, so the first key typed replaces it.
	QVERIFY(f.field()->hasSelectedText());
	QCOMPARE(f.field()->selectedText(), f.field()->text());
	QVERIFY(f.page()->findChild<QWidget *>(QStringLiteral("tandrelNamingTools")));
	QVERIFY(f.button(QDialogButtonBox::Save));
	QVERIFY(f.button(QDialogButtonBox::Cancel));
	// Not a scene: "{scene}" is OBS's program scene.
	QCOMPARE(f.example()->text(), QStringLiteral("Example · Main Scene_01.mkv"));
}

void TestNamingOverride::exampleFollowsTheFieldAndTheRun()
{
	Fixture f;
	// The first run, as a start leaves it.
	ControllerTestAccess::run(f.controller).startRecording(false, false);
	ControllerTestAccess::runNumber(f.controller) = 1;
	ControllerTestAccess::runPattern(f.controller) = f.controller.effectiveDefaultPattern();
	// Two clips are done, so the example must show the next one, 03. Run number 1 appears as 001
	// through "{session}".
	ControllerTestAccess::target(f.controller, camUuid).clipCount = 2;
	f.open();
	// A blank field names by the default pattern, never an empty name.
	QCOMPARE(f.example()->text(), QStringLiteral("Example · Cam_03.mkv"));
	f.type(QStringLiteral("take{session}-{clip}"));
	QCOMPARE(f.example()->text(), QStringLiteral("Example · take001-03.mkv"));
	// Spaces alone count as blank and bring back the default pattern, not a name made of spaces.
	f.type(QStringLiteral("   "));
	QCOMPARE(f.example()->text(), QStringLiteral("Example · Cam_03.mkv"));
	ControllerTestAccess::run(f.controller).finish();
}

void TestNamingOverride::acceptStoresTrimmedOrRemoves_data()
{
	QTest::addColumn<QString>("typed");
	QTest::addColumn<bool>("byReturn");
	QTest::addColumn<QString>("stored"); // empty: no override left

	QTest::newRow("save trims") << QStringLiteral("  {scene}_{clip}  ") << false
				    << QStringLiteral("{scene}_{clip}");
	QTest::newRow("return saves") << QStringLiteral("{date}-{source}") << true << QStringLiteral("{date}-{source}");
	// Spaces are trimmed to nothing, and nothing removes the override instead of storing an empty
	// one.
	QTest::newRow("blank removes") << QStringLiteral("   ") << false << QString();
	QTest::newRow("empty by return removes") << QString() << true << QString();
}

void TestNamingOverride::acceptStoresTrimmedOrRemoves()
{
	QFETCH(QString, typed);
	QFETCH(bool, byReturn);
	QFETCH(QString, stored);

	Fixture f;
	ControllerTestAccess::overrides(f.controller).insert(camUuid, QStringLiteral("old_{clip}"));
	f.open();
	// Needed for the row that types nothing: without it the old pattern would still be in the
	// field and be saved again.
	f.field()->clear();
	QTest::keyClicks(f.field(), typed);
	if (byReturn)
		QTest::keyClick(f.field(), Qt::Key_Return);
	else
		f.button(QDialogButtonBox::Save)->click();

	QVERIFY(!f.page());
	// Checked apart from the value, because value() returns an empty string both for a missing
	// entry and for one stored empty.
	QCOMPARE(f.controller.namingOverrides().contains(camUuid), !stored.isEmpty());
	QCOMPARE(f.controller.namingOverrides().value(camUuid), stored);
	// Exactly one save, for a removal as well as for a new pattern.
	QCOMPARE(f.saves, 1);
}

void TestNamingOverride::cancelEscapeAndReloadChangeNothing()
{
	const QList<std::function<void(Fixture &)>> endings = {
		[](Fixture &f) { f.button(QDialogButtonBox::Cancel)->click(); },
		[](Fixture &f) { QTest::keyClick(f.field(), Qt::Key_Escape); },
		// The collection's data is loaded again while the page is open.
		[](Fixture &f) {
			// The page was opened under the earlier generation, so its Save must no longer reach
			// the overrides.
			ControllerTestAccess::generation(f.controller)++;
			f.button(QDialogButtonBox::Save)->click();
		},
		// The item left the host while the page was open.
		[](Fixture &f) {
			// Cam has to go from the host's list and from the controller's own; removeFirst() hits
			// it only while it is first in both.
			f.host.offered.removeFirst();
			ControllerTestAccess::offeredItems(f.controller).removeFirst();
			QTest::keyClick(f.field(), Qt::Key_Return);
		},
	};
	for (const auto &end : endings) {
		// A fresh fixture for each ending, since some of them alter the host or the controller for
		// good.
		Fixture f;
		ControllerTestAccess::overrides(f.controller).insert(camUuid, QStringLiteral("kept_{clip}"));
		f.open();
		f.type(QStringLiteral("changed_{clip}"));
		end(f);
		// The page closes even when the accept is refused; the old pattern and a save count of 0
		// show that nothing was stored.
		QVERIFY(!f.page());
		QCOMPARE(f.controller.namingOverrides().value(camUuid), QStringLiteral("kept_{clip}"));
		QCOMPARE(f.saves, 0);
	}
}

void TestNamingOverride::unknownUuidOpensNothing()
{
	Fixture f;
	f.dock.openNamingOverride(QStringLiteral("u-gone"));
	QVERIFY(!f.page());
}

void TestNamingOverride::tokenButtonsWriteIntoTheField()
{
	Fixture f;
	f.open();
	f.type(QStringLiteral("ab"));
	// Selects only the "a", so the token must replace the selection and leave the "b": "ab"
	// becomes "{session}b".
	f.field()->setSelection(0, 1);
	findByAccessibleName<QPushButton>(f.page(), QStringLiteral("Insert Take token"))->click();
	QCOMPARE(f.field()->text(), QStringLiteral("{session}b"));
	// The click must hand the keyboard back, so typing can go on after the token.
	QVERIFY(f.field()->hasFocus());
	// This button replaces the whole text, whatever is selected.
	findByText<QPushButton>(f.page(), QStringLiteral("Use recommended"))->click();
	QCOMPARE(f.field()->text(), QStringLiteral("{date}_{time}_{source}"));
	// The tools only write; nothing is stored before Save.
	QVERIFY(!f.controller.namingOverrides().contains(camUuid));
}

QTEST_MAIN(TestNamingOverride)
#include "test-naming-override.moc"
