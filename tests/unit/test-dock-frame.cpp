// SPDX-License-Identifier: GPL-2.0-or-later
// The dock's frame as a user meets it: its widgets, their names and layout,
// the pages over the dashboard and the dashboard's entries.
#include "ui/dock.hpp"
#include "ui/elided-label.hpp"
#include "widget-lookup.hpp"

#include "engine/clip-recording.hpp"

#include <QBoxLayout>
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
#include <QTimer>

namespace {

const QString compactStyle = QStringLiteral("QPushButton { min-height: 0px; min-width: 0px; padding: 4px 7px; }");
const QString emptyText = QStringLiteral("Use + Add to choose the scenes and sources you want to record.");

QLabel *emptyStateLabel(Dock &dock)
{
	return findByText<QLabel>(&dock, emptyText);
}

DashboardItem item(const char *uuid, const char *name, bool scene = false)
{
	return {QString::fromUtf8(uuid), QString::fromUtf8(name),
		scene ? QStringLiteral("Scene") : QStringLiteral("Image"), scene};
}

} // namespace

class TestDockFrame : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void startsDisabledWithTimersRunning();
	void headerAndButtonsAreNamedForUsers();
	void layoutMarginsSpacingsAndStretches();
	void countersStartAtZeroAndStatusHidden();
	void settingsDialogIsBuiltHidden();
	void pageOpensClosesAndReplaces();
	void escapeInsideAPageReturnsToDashboard();
	void emptyStateFollowsTheEntries();
	void finishingAndAttentionTargetsKeepTheirEntry();
	void outputFolderIsCheckedOncePerRun();
};

void TestDockFrame::startsDisabledWithTimersRunning()
{
	Dock dock;
	QCOMPARE(dock.objectName(), QStringLiteral("tandrel"));
	QVERIFY(!dock.isEnabled());
	QVERIFY(!dock.controller().loaded);
	QCOMPARE(int(dock.controller().settings.encoder), 3);

	QList<int> intervals;
	const QList<QTimer *> timers = dock.findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
	for (QTimer *timer : timers) {
		QVERIFY(timer->isActive());
		QVERIFY(!timer->isSingleShot());
		intervals.append(timer->interval());
	}
	std::sort(intervals.begin(), intervals.end());
	QCOMPARE(intervals, (QList<int>{40, 300}));

	// While unloaded the passes change nothing.
	dock.controller().selectedUuids.insert(QStringLiteral("u1"));
	dock.controller().availableItems = {item("u1", "Cam")};
	QTest::qWait(350);
	QVERIFY(dock.shownItems().isEmpty());
}

void TestDockFrame::headerAndButtonsAreNamedForUsers()
{
	Dock dock;
	auto *add = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Add scenes or sources"));
	QVERIFY(add);
	QCOMPARE(add->text(), QStringLiteral("+ Add"));
	QCOMPARE(add->styleSheet(), compactStyle);

	auto *start = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Start or stop ISO recordings"));
	QVERIFY(start);
	QCOMPARE(start->text(), QStringLiteral("Start ISO recordings"));
	QCOMPARE(start->styleSheet(), compactStyle);

	auto *settings = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Recording settings"));
	QVERIFY(settings);
	QCOMPARE(settings->text(), QStringLiteral("Settings"));
	QCOMPARE(settings->toolTip(), QStringLiteral("Open Tandrel settings"));
	QCOMPARE(settings->styleSheet(), compactStyle);

	QVERIFY(findByText<QLabel>(&dock, QStringLiteral("Naming")));
	auto *naming = dynamic_cast<ElidedLabel *>(dock.findChild<QLabel *>(QStringLiteral("tandrelDefaultNaming")));
	QVERIFY(naming);
	QCOMPARE(naming->fullText(), QStringLiteral("{date}_{time}_{source}"));
	QCOMPARE(naming->accessibleName(), naming->fullText());
	QCOMPARE(naming->toolTip(), naming->fullText());
	QCOMPARE(naming->textFormat(), Qt::PlainText);
	QCOMPARE(naming->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
	QCOMPARE(naming->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

void TestDockFrame::layoutMarginsSpacingsAndStretches()
{
	Dock dock;
	auto *main = qobject_cast<QVBoxLayout *>(dock.layout());
	QVERIFY(main);
	QCOMPARE(main->contentsMargins(), QMargins(6, 5, 6, 5));
	QCOMPARE(main->spacing(), 4);

	auto *add = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Add scenes or sources"));
	QBoxLayout *header = layoutHolding(&dock, add);
	QCOMPARE(header->spacing(), 5);
	QCOMPARE(stretchOf(header, add), 0);
	QCOMPARE(stretchOf(header, dock.findChild<QWidget *>(QStringLiteral("tandrelDefaultNaming"))), 1);

	auto *selected = findByAccessibleName<QLabel>(&dock, QStringLiteral("Selected"));
	QBoxLayout *summary = layoutHolding(&dock, selected);
	QCOMPARE(summary->spacing(), 4);
	for (const char *name : {"Selected", "Recording", "Attention"}) {
		auto *counter = findByAccessibleName<QLabel>(&dock, QString::fromUtf8(name));
		QVERIFY(counter);
		QCOMPARE(stretchOf(summary, counter), 1);
		QCOMPARE(counter->alignment(), Qt::AlignCenter);
		QCOMPARE(counter->styleSheet(),
			 QStringLiteral("QLabel { background: palette(base); border-radius: 4px; padding: 2px 3px; }"));
	}

	auto *stack = dock.findChild<QStackedWidget *>();
	QCOMPARE(stretchOf(main, stack), 1);
	auto *dashboard = qobject_cast<QScrollArea *>(stack->widget(0));
	QVERIFY(dashboard);
	QCOMPARE(dashboard->frameShape(), QFrame::NoFrame);
	QVERIFY(dashboard->widgetResizable());
	QCOMPARE(dashboard->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
	auto *cards = qobject_cast<QVBoxLayout *>(dashboard->widget()->layout());
	QCOMPARE(cards->contentsMargins(), QMargins(0, 0, 2, 0));
	QCOMPARE(cards->spacing(), 4);
	QCOMPARE(cards->itemAt(0)->widget(), emptyStateLabel(dock));
	QVERIFY(cards->itemAt(cards->count() - 1)->spacerItem());
	QCOMPARE(cards->stretch(cards->count() - 1), 1);

	auto *start = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Start or stop ISO recordings"));
	auto *settings = findByAccessibleName<QPushButton>(&dock, QStringLiteral("Recording settings"));
	QBoxLayout *bottom = layoutHolding(&dock, start);
	QCOMPARE(stretchOf(bottom, start), 1);
	QCOMPARE(stretchOf(bottom, settings), 0);
	QVERIFY(main->indexOf(stack) < main->count() - 1);
}

void TestDockFrame::countersStartAtZeroAndStatusHidden()
{
	Dock dock;
	QCOMPARE(findByAccessibleName<QLabel>(&dock, QStringLiteral("Selected"))->text(), QStringLiteral("0 Selected"));
	QCOMPARE(findByAccessibleName<QLabel>(&dock, QStringLiteral("Recording"))->text(),
		 QStringLiteral("0 Recording"));
	QCOMPARE(findByAccessibleName<QLabel>(&dock, QStringLiteral("Attention"))->text(),
		 QStringLiteral("0 Attention"));

	auto *main = qobject_cast<QVBoxLayout *>(dock.layout());
	auto *status = qobject_cast<QLabel *>(main->itemAt(main->count() - 1)->widget());
	QVERIFY(status);
	QVERIFY(status->wordWrap());
	QVERIFY(status->text().isEmpty());
	QVERIFY(status->isHidden());
	QVERIFY(status->textInteractionFlags() & Qt::TextSelectableByMouse);
}

void TestDockFrame::settingsDialogIsBuiltHidden()
{
	Dock dock;
	auto *settings = dock.findChild<QDialog *>(QStringLiteral("tandrelSettings"));
	QVERIFY(settings);
	QCOMPARE(settings->windowTitle(), QStringLiteral("Tandrel Settings"));
	QVERIFY(settings->isHidden());
	QVERIFY(settings->findChild<QTabWidget *>());
}

void TestDockFrame::pageOpensClosesAndReplaces()
{
	Dock dock;
	auto *stack = dock.findChild<QStackedWidget *>();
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
	QCOMPARE(pickerLayout->parentWidget(), picker->widget());

	QPointer<QScrollArea> replaced = picker;
	dock.openPage(QStringLiteral("tandrelNamingOverride"));
	QCOMPARE(stack->count(), 2);
	QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("tandrelNamingOverride"));
	QVERIFY(replaced->objectName().isEmpty());

	dock.closePage();
	QCOMPARE(stack->currentWidget(), dashboard);
	QCOMPARE(stack->count(), 1);
	QVERIFY(!dock.currentPage());
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QVERIFY(replaced.isNull());
}

void TestDockFrame::escapeInsideAPageReturnsToDashboard()
{
	Dock dock;
	dock.setEnabled(true);
	dock.resize(320, 480);
	dock.show();
	QVERIFY(QTest::qWaitForWindowExposed(&dock));
	auto *stack = dock.findChild<QStackedWidget *>();

	QVBoxLayout *layout = dock.openPage(QStringLiteral("tandrelPicker"));
	auto *field = new QPushButton(QStringLiteral("Inside"));
	layout->addWidget(field);
	field->show();
	dock.activateWindow();
	field->setFocus();
	QVERIFY(QTest::qWaitFor([&] { return field->hasFocus(); }));

	QTest::keyClick(field, Qt::Key_Escape);
	QCOMPARE(stack->currentIndex(), 0);
	QVERIFY(!dock.currentPage());
}

void TestDockFrame::emptyStateFollowsTheEntries()
{
	Dock dock;
	QLabel *empty = emptyStateLabel(dock);
	QVERIFY(empty);
	QVERIFY(empty->wordWrap());
	QCOMPARE(empty->alignment(), Qt::AlignCenter);
	QVERIFY(!empty->isHidden());

	dock.controller().availableItems = {item("s1", "Main", true), item("c1", "Cam"), item("c2", "Screen")};
	dock.controller().selectedUuids = {QStringLiteral("c2"), QStringLiteral("s1"), QStringLiteral("gone")};
	dock.syncDashboard();
	// Available order, not selection order; a selected uuid the host no longer offers gets no entry.
	QCOMPARE(dock.shownItems(), (DashboardItems{item("s1", "Main", true), item("c2", "Screen")}));
	QVERIFY(empty->isHidden());
	QVERIFY(dock.controller().hasSelectedItems());

	dock.controller().selectedUuids = {QStringLiteral("gone")};
	QVERIFY(!dock.controller().hasSelectedItems());
	dock.syncDashboard();
	QVERIFY(dock.shownItems().isEmpty());
	QVERIFY(!empty->isHidden());
}

void TestDockFrame::finishingAndAttentionTargetsKeepTheirEntry()
{
	Dock dock;
	dock.controller().availableItems = {item("a", "A"), item("b", "B"), item("c", "C"), item("d", "D")};
	dock.controller().selectedUuids = {QStringLiteral("c")};

	auto keep = [&dock](const char *uuid, const char *name) -> RecordingTarget & {
		RecordingTarget &target = dock.controller().targets[QString::fromUtf8(uuid)];
		target.uuid = QString::fromUtf8(uuid);
		target.name = QString::fromUtf8(name);
		target.typeLabel = QStringLiteral("Image");
		return target;
	};
	RecordingTarget &finishing = keep("b", "B");
	finishing.clipRecording = std::make_unique<ClipRecording>();
	finishing.stopping = true;
	keep("a", "A").attention = true;
	keep("d", "D").clipRecording = std::make_unique<ClipRecording>(); // running, not stopping: no entry

	dock.syncDashboard();
	// Selected entries first, then kept targets in uuid order.
	QCOMPARE(dock.shownItems(), (DashboardItems{item("c", "C"), item("a", "A"), item("b", "B")}));

	dock.controller().targets.at(QStringLiteral("a")).attention = false;
	dock.syncDashboard();
	QCOMPARE(dock.shownItems(), (DashboardItems{item("c", "C"), item("b", "B")}));
}

void TestDockFrame::outputFolderIsCheckedOncePerRun()
{
	Dock dock;
	const QString message = QStringLiteral("Choose an absolute path for the output folder.");
	dock.controller().outputFolder = QStringLiteral("recordings");
	QVERIFY(!dock.controller().checkOutputFolder());
	QCOMPARE(dock.controller().resultText, message);
	QVERIFY(!dock.controller().outputFolderVerified);
	QLabel *status = findByText<QLabel>(&dock, message);
	QVERIFY2(status && !status->isHidden(), "the message is in the status line");

	QTemporaryDir scratch;
	const QString folder = scratch.filePath(QStringLiteral("takes/today"));
	dock.controller().resultText.clear();
	dock.controller().outputFolder = folder;
	QVERIFY(dock.controller().checkOutputFolder());
	QVERIFY(dock.controller().outputFolderVerified);
	QVERIFY(QFileInfo(folder).isDir());
	QVERIFY(dock.controller().resultText.isEmpty());

	// Trusted for the rest of the run: the disk is not looked at again.
	QVERIFY(QDir(folder).removeRecursively());
	QVERIFY(dock.controller().checkOutputFolder());
	QVERIFY(!QFileInfo::exists(folder));
}

QTEST_MAIN(TestDockFrame)
#include "test-dock-frame.moc"
