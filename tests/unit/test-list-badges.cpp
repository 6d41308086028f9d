// SPDX-License-Identifier: GPL-2.0-or-later
// The marks in OBS's scene and source lists, on a small stand-in of the
// host's main window: a "sourcesDock" with the "sources" view whose rows are
// "SourceTreeItem" widgets, and the "scenes" list.
#include "ui/dock.hpp"
#include "controller-test-access.hpp"
#include "fake-host.hpp"

#include "engine/clip-recording.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QStandardItemModel>
#include <QTest>

#include <functional>

// The host's classes, as far as the plug-in can tell them apart: by class
// name only.
class SourceTree : public QListView {
	Q_OBJECT

public:
	using QListView::QListView;
};

// Q_OBJECT gives the row its own class name. Without it the meta-object would say QFrame, which is
// the case RowShape::PlainFrame stands for.
class SourceTreeItem : public QFrame {
	Q_OBJECT

public:
	using QFrame::QFrame;
};

class SceneTree : public QListWidget {
	Q_OBJECT

public:
	using QListWidget::QListWidget;
};

namespace {

// This must equal the object name the dock gives its badges. If the two differed, the tests that
// expect no badge would pass without proving anything.
const QString badgeName = QStringLiteral("tandrelRecordingBadge");

// How a source-list row is built; all but `Usual` leave the plug-in no place
// for a badge.
enum class RowShape { Usual, GridLayout, ToggleWordDiffers, ToggleOutsideLayout, PlainFrame, NoWidget };

// The box is a child of the row from the start, whether or not it is later added to a layout.
QCheckBox *indicator(QWidget *row, const QString &classWords)
{
	auto *box = new QCheckBox(row);
	box->setProperty("class", classWords);
	return box;
}

// Icon, name, stretch, visibility toggle, lock: the shape of OBS's rows. The
// lock is created first so that the toggle is not simply the first box.
QWidget *buildRow(const QString &name, RowShape shape)
{
	QWidget *row = shape == RowShape::PlainFrame ? new QFrame() : new SourceTreeItem();
	QCheckBox *lock = indicator(row, QStringLiteral("checkbox-icon indicator-lock"));
	// The differing class contains "indicator-visibility" as a part of a longer word, so a plain
	// substring search would wrongly accept it.
	QCheckBox *toggle = indicator(row, shape == RowShape::ToggleWordDiffers
						   ? QStringLiteral("checkbox-icon indicator-visibility-off")
						   : QStringLiteral("checkbox-icon indicator-visibility"));
	auto *label = new QLabel(name, row);
	// The toggle is there with the right class, but a grid has no place "just before" it where a
	// widget could be inserted.
	if (shape == RowShape::GridLayout) {
		auto *grid = new QGridLayout(row);
		grid->addWidget(label, 0, 0);
		grid->addWidget(toggle, 0, 1);
		grid->addWidget(lock, 0, 2);
		return row;
	}
	auto *layout = new QHBoxLayout(row);
	layout->addWidget(new QLabel(QStringLiteral("[icon]"), row));
	layout->addWidget(label);
	layout->addStretch(1);
	// Left out of the layout, the toggle can still be found as a child of the row but has no index
	// to insert a badge at.
	if (shape != RowShape::ToggleOutsideLayout)
		layout->addWidget(toggle);
	layout->addWidget(lock);
	return row;
}

struct SourceRow {
	QString name;
	RowShape shape = RowShape::Usual;
};

// The part of OBS's main window the marks live in.
struct HostWindow {
	// Owns the dock, both lists and, through them, the row widgets and badges.
	QWidget main;
	QWidget *sourcesDock = nullptr;
	SourceTree *sources = nullptr;
	SceneTree *scenes = nullptr;

	HostWindow(const QStringList &sceneNames, const QList<SourceRow> &rows)
	{
		sourcesDock = new QWidget(&main);
		sourcesDock->setObjectName(QStringLiteral("sourcesDock"));
		buildSourceList(rows);
		buildSceneList(sceneNames);
	}

	// Replaces the source list as the host does when it rebuilds it.
	void buildSourceList(const QList<SourceRow> &rows)
	{
		// Deleting the view also destroys its model, row widgets and badges, so pointers to them
		// from before a rebuild are dead. On the first call the pointer is null and nothing
		// happens.
		delete sources;
		// A same-named view of another class must not be taken for the list.
		auto *decoy = new QListView(sourcesDock);
		decoy->setObjectName(QStringLiteral("sources"));
		// The list lies one level deeper than the decoy, so a search among the dock's direct
		// children would miss it.
		sources = new SourceTree(new QWidget(sourcesDock));
		sources->setObjectName(QStringLiteral("sources"));
		auto *model = new QStandardItemModel(sources);
		for (const SourceRow &row : rows) {
			auto *item = new QStandardItem(row.name);
			// row() and badgedRows() read the name from this role.
			item->setData(row.name, Qt::AccessibleTextRole);
			model->appendRow(item);
		}
		// The model is set before the row widgets, as a view takes widgets only for indexes of its
		// own model.
		sources->setModel(model);
		for (int i = 0; i < rows.size(); i++) {
			if (rows[i].shape != RowShape::NoWidget)
				sources->setIndexWidget(model->index(i, 0), buildRow(rows[i].name, rows[i].shape));
		}
	}

	void buildSceneList(const QStringList &names)
	{
		// The items go with the list, and with them the icons they carried.
		delete scenes;
		scenes = new SceneTree(&main);
		scenes->setObjectName(QStringLiteral("scenes"));
		scenes->addItems(names);
	}

	// Gives null for an unknown name and for a row built without a widget. If two rows share a
	// name, the first is returned.
	QWidget *row(const QString &name) const
	{
		auto *model = sources->model();
		for (int i = 0; i < model->rowCount(); i++) {
			const QModelIndex index = model->index(i, 0);
			if (model->data(index, Qt::AccessibleTextRole).toString() == name)
				return sources->indexWidget(index);
		}
		return nullptr;
	}

	// Only direct children count, as a widget put into the row's layout belongs to the row. Null
	// means no badge or no row widget.
	QWidget *badge(const QString &rowName) const
	{
		QWidget *found = row(rowName);
		return found ? found->findChild<QWidget *>(badgeName, Qt::FindDirectChildrenOnly) : nullptr;
	}

	// The names come in the order of the rows, not in the order the items were recorded, and
	// expected lists must follow that.
	QStringList badgedRows() const
	{
		QStringList names;
		auto *model = sources->model();
		for (int i = 0; i < model->rowCount(); i++) {
			const QString name = model->data(model->index(i, 0), Qt::AccessibleTextRole).toString();
			if (badge(name))
				names.append(name);
		}
		return names;
	}

	// Gives null when no scene has the name; the tests dereference the result at once and so must
	// pass names the list holds.
	QListWidgetItem *scene(const QString &name) const
	{
		const QList<QListWidgetItem *> found = scenes->findItems(name, Qt::MatchExactly);
		return found.isEmpty() ? nullptr : found.first();
	}
};

// "Main" and "Other" are scenes; "Cam" and "Mic" sources.
DashboardItems standardItems()
{
	// Runs refer to items by uuid, the lists show only names; marking a row therefore needs these
	// items to get from one to the other.
	return {hostScene("u-main", "Main"), hostScene("u-other", "Other"),
		hostSource("u-cam", "Cam", "Video Capture Device"), hostSource("u-mic", "Mic", "Audio Input Capture")};
}

// The order of the members matters: the controller takes the host's address and the dock the
// controller, so each must be built before its user and destroyed after it. The window likewise
// outlives the dock that marks its lists.
struct Fixture {
	FakeHost host;
	HostWindow window;
	RecordingController controller{&host};
	Dock dock{controller};
	int mainWindowLookups = 0;

	explicit Fixture(const QList<SourceRow> &rows = {{QStringLiteral("Cam")}, {QStringLiteral("Mic")}},
			 const DashboardItems &items = standardItems())
	    : window({QStringLiteral("Main"), QStringLiteral("Other")}, rows)
	{
		host.offered = items;
		controller.setLoaded(true);
		dock.setEnabled(true);
		// The controller's own list is filled directly as well, so that the items are there
		// without waiting for it to ask the host.
		ControllerTestAccess::offeredItems(controller) = items;
		dock.hostMainWindow = [this]() {
			mainWindowLookups++;
			return &window.main;
		};
	}

	// A run recording the items with these uuids.
	void record(const QStringList &uuids)
	{
		// Only the states are set: the run is recording and each target has a clip. The marks
		// follow at the next renderDashboard().
		ControllerTestAccess::run(controller).startRecording(false, false);
		for (const QString &uuid : uuids) {
			RecordingTarget &target = ControllerTestAccess::target(controller, uuid);
			target.uuid = uuid;
			target.life.begin(createClipRecording(), 0);
		}
	}

	// Ends both the run and its clips. endedClipsLoseTheirMarks() ends clips alone, with the run
	// going on.
	void endRun()
	{
		ControllerTestAccess::run(controller).finish();
		for (auto &[uuid, target] : ControllerTestAccess::targets(controller))
			target.life.end(ClipOutcome::Saved);
	}

	// Copies of an icon share their cache key, so equal keys mean the very icon of the dock and
	// not one that merely looks the same. The scene must exist.
	qint64 sceneIconKey(const QString &name) const { return window.scene(name)->icon().cacheKey(); }
};

// The badge's own painting, without the host's background behind it.
QImage imageOf(QWidget *badge)
{
	QImage image(badge->size(), QImage::Format_ARGB32_Premultiplied);
	image.fill(Qt::transparent);
	// DrawChildren alone leaves out the window background, so pixels the badge does not paint stay
	// transparent as in the icon.
	badge->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
	return image;
}

QImage imageOf(const QIcon &icon)
{
	// Size 16 by 16 at a ratio of 1.0 matches the badge's image whatever the screen's scaling, and
	// the shared format lets the two be compared directly.
	return icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

using Change = std::function<void(Fixture &)>;

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(RowShape)

class TestListBadges : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void recordedSceneAndSourceAreMarked();
	void pausingTurnsMarksIntoBarsAndBack();
	void rowsWithoutAPlaceGetNoBadge_data();
	void rowsWithoutAPlaceGetNoBadge();
	void aSceneWithItsOwnIconIsNeverTouched();
	void sharedNamesAreNotBadgedInTheSourceList();
	void endedClipsLoseTheirMarks_data();
	void endedClipsLoseTheirMarks();
	void everyMarkGoesAfterTheRunAndTheListsAreLeftAlone();
	void replacedListsAreFoundAgain();
};

void TestListBadges::recordedSceneAndSourceAreMarked()
{
	Fixture f;
	f.record({QStringLiteral("u-main"), QStringLiteral("u-cam")});
	f.dock.renderDashboard(f.controller.snapshot());

	QCOMPARE(f.sceneIconKey(QStringLiteral("Main")), f.dock.recordingIcon().cacheKey());
	QVERIFY(f.window.scene(QStringLiteral("Other"))->icon().isNull());
	// "Main" is recorded too but has no row in the source list, and "Mic" has a row but is not
	// recorded.
	QCOMPARE(f.window.badgedRows(), QStringList{QStringLiteral("Cam")});

	QWidget *badge = f.window.badge(QStringLiteral("Cam"));
	QCOMPARE(badge->toolTip(), QStringLiteral("Tandrel recording"));
	QCOMPARE(badge->accessibleName(), QStringLiteral("Tandrel recording"));
	QCOMPARE(badge->size(), QSize(16, 16));
	QCOMPARE(badge->focusPolicy(), Qt::NoFocus);
	QVERIFY(!badge->isHidden());
	// Just before the visibility toggle, not stretched, centred.
	QWidget *row = f.window.row(QStringLiteral("Cam"));
	auto *layout = qobject_cast<QBoxLayout *>(row->layout());
	QCheckBox *toggle = nullptr;
	// The match is on the end of the class words, which tells the toggle from the lock, whose
	// words end in "indicator-lock".
	for (QCheckBox *box : row->findChildren<QCheckBox *>()) {
		if (box->property("class").toString().endsWith(QStringLiteral("indicator-visibility")))
			toggle = box;
	}
	// The row then holds icon 0, name 1, stretch 2, badge 3, toggle 4 and lock 5. Without a badge
	// the index would be -1, and 0 is the icon's place, so the comparison fails as it should.
	const int at = layout->indexOf(badge);
	QCOMPARE(at + 1, layout->indexOf(toggle));
	QCOMPARE(layout->stretch(at), 0);
	QCOMPARE(layout->itemAt(at)->alignment(), Qt::AlignVCenter);
	// The badge draws exactly what the scene list's icon shows.
	QCOMPARE(imageOf(badge), imageOf(f.dock.recordingIcon()));

	// A second refresh keeps the one badge instead of adding another.
	f.dock.renderDashboard(f.controller.snapshot());
	// The search covers the whole row, and the next check makes sure that the badge is the same
	// widget, not a new one in its place.
	QCOMPARE(row->findChildren<QWidget *>(badgeName).size(), 1);
	QCOMPARE(f.window.badge(QStringLiteral("Cam")), badge);
}

void TestListBadges::pausingTurnsMarksIntoBarsAndBack()
{
	Fixture f;
	f.record({QStringLiteral("u-main"), QStringLiteral("u-cam")});
	f.dock.renderDashboard(f.controller.snapshot());
	// The pointer turns null if the badge is deleted, so a badge replaced on pausing cannot pass
	// for the old one by reusing its address.
	const QPointer<QWidget> badge = f.window.badge(QStringLiteral("Cam"));

	ControllerTestAccess::run(f.controller).setPaused(true);
	f.dock.renderDashboard(f.controller.snapshot());
	QCOMPARE(f.window.badge(QStringLiteral("Cam")), badge.data());
	QCOMPARE(badge->toolTip(), QStringLiteral("Tandrel paused"));
	QCOMPARE(badge->accessibleName(), QStringLiteral("Tandrel paused"));
	QCOMPARE(imageOf(badge), imageOf(f.dock.pausingIcon()));
	QCOMPARE(f.sceneIconKey(QStringLiteral("Main")), f.dock.pausingIcon().cacheKey());

	ControllerTestAccess::run(f.controller).setPaused(false);
	f.dock.renderDashboard(f.controller.snapshot());
	QCOMPARE(f.window.badge(QStringLiteral("Cam")), badge.data());
	QCOMPARE(badge->toolTip(), QStringLiteral("Tandrel recording"));
	QCOMPARE(imageOf(badge), imageOf(f.dock.recordingIcon()));
	QCOMPARE(f.sceneIconKey(QStringLiteral("Main")), f.dock.recordingIcon().cacheKey());
}

void TestListBadges::rowsWithoutAPlaceGetNoBadge_data()
{
	QTest::addColumn<RowShape>("shape");
	// Each shape takes away one thing a badge needs and keeps the others as they are.
	QTest::newRow("no box layout") << RowShape::GridLayout;
	QTest::newRow("toggle's class lacks the exact word") << RowShape::ToggleWordDiffers;
	QTest::newRow("toggle not in the row's layout") << RowShape::ToggleOutsideLayout;
	QTest::newRow("row is not a SourceTreeItem") << RowShape::PlainFrame;
	QTest::newRow("no row widget") << RowShape::NoWidget;
}

void TestListBadges::rowsWithoutAPlaceGetNoBadge()
{
	QFETCH(RowShape, shape);
	// "Mic" keeps the usual shape. Its badge proves that the list was found and marked, so a
	// missing one on "Cam" is due to the shape.
	Fixture f({{QStringLiteral("Cam"), shape}, {QStringLiteral("Mic")}});
	f.record({QStringLiteral("u-cam"), QStringLiteral("u-mic")});
	f.dock.renderDashboard(f.controller.snapshot());
	QCOMPARE(f.window.badgedRows(), QStringList{QStringLiteral("Mic")});
	// This search also goes below the direct children, unlike badge(), and finds a badge put
	// elsewhere in the row. The shape without a widget has no row to search.
	if (QWidget *row = f.window.row(QStringLiteral("Cam")))
		QVERIFY(row->findChildren<QWidget *>(badgeName).isEmpty());
}

void TestListBadges::aSceneWithItsOwnIconIsNeverTouched()
{
	Fixture f;
	QPixmap foreign(16, 16);
	foreign.fill(Qt::green);
	// The icon is set before the run, so the dock meets it on its first refresh.
	f.window.scene(QStringLiteral("Main"))->setIcon(QIcon(foreign));
	const qint64 foreignKey = f.sceneIconKey(QStringLiteral("Main"));

	f.record({QStringLiteral("u-main"), QStringLiteral("u-other")});
	f.dock.renderDashboard(f.controller.snapshot());
	QCOMPARE(f.sceneIconKey(QStringLiteral("Main")), foreignKey);
	QCOMPARE(f.sceneIconKey(QStringLiteral("Other")), f.dock.recordingIcon().cacheKey());

	f.endRun();
	f.dock.renderDashboard(f.controller.snapshot());
	// Clearing up must tell the dock's icons from others: "Other" loses its mark while "Main"
	// keeps the foreign icon.
	QCOMPARE(f.sceneIconKey(QStringLiteral("Main")), foreignKey);
	QVERIFY(f.window.scene(QStringLiteral("Other"))->icon().isNull());
}

void TestListBadges::sharedNamesAreNotBadgedInTheSourceList()
{
	// A nested scene "Main" and a source also called "Main": its row cannot
	// be told apart from the other's.
	DashboardItems items = standardItems();
	// The uuids differ, but a row offers only its name to go by.
	items.push_back(hostSource("u-main-source", "Main", "Color Source"));
	Fixture f({{QStringLiteral("Main")}, {QStringLiteral("Cam")}}, items);
	f.record({QStringLiteral("u-main"), QStringLiteral("u-cam")});
	f.dock.renderDashboard(f.controller.snapshot());
	QCOMPARE(f.window.badgedRows(), QStringList{QStringLiteral("Cam")});
	// The scene list is still marked, as only one of the two items called "Main" is a scene.
	QCOMPARE(f.sceneIconKey(QStringLiteral("Main")), f.dock.recordingIcon().cacheKey());
}

void TestListBadges::endedClipsLoseTheirMarks_data()
{
	QTest::addColumn<Change>("change");
	// Each change touches the clips or the items only and leaves the run recording. Here a stop is
	// requested but the clip has not been ended.
	QTest::newRow("stopping") << Change([](Fixture &f) {
		for (auto &[uuid, target] : ControllerTestAccess::targets(f.controller))
			target.life.requestStop(0);
	});
	// Only the clip's own flag is set; no stop was requested through the target.
	QTest::newRow("output signalled its stop") << Change([](Fixture &f) {
		for (auto &[uuid, target] : ControllerTestAccess::targets(f.controller))
			target.life.clip()->stopped = true;
	});
	QTest::newRow("clip gone") << Change([](Fixture &f) {
		for (auto &[uuid, target] : ControllerTestAccess::targets(f.controller))
			target.life.end(ClipOutcome::Saved);
	});
	// The clips stay as they are, but without the items their uuids no longer lead to a name in
	// the lists.
	QTest::newRow("item no longer offered")
		<< Change([](Fixture &f) { ControllerTestAccess::offeredItems(f.controller).clear(); });
}

void TestListBadges::endedClipsLoseTheirMarks()
{
	QFETCH(Change, change);
	Fixture f;
	f.record({QStringLiteral("u-main"), QStringLiteral("u-cam")});
	f.dock.renderDashboard(f.controller.snapshot());
	QCOMPARE(f.window.badgedRows(), QStringList{QStringLiteral("Cam")});

	change(f);
	f.dock.renderDashboard(f.controller.snapshot());
	// The run still records, so the marks went because of the change and not because the run was
	// over.
	QVERIFY(ControllerTestAccess::run(f.controller).isRecording());
	QCOMPARE(f.window.badgedRows(), QStringList());
	QVERIFY(f.window.scene(QStringLiteral("Main"))->icon().isNull());
}

void TestListBadges::everyMarkGoesAfterTheRunAndTheListsAreLeftAlone()
{
	Fixture f;
	f.record({QStringLiteral("u-main"), QStringLiteral("u-other"), QStringLiteral("u-cam"),
		  QStringLiteral("u-mic")});
	// Paused, so that the clean-up has to know the bars as its own marks too.
	ControllerTestAccess::run(f.controller).setPaused(true);
	f.dock.renderDashboard(f.controller.snapshot());
	QCOMPARE(f.window.badgedRows(), (QStringList{QStringLiteral("Cam"), QStringLiteral("Mic")}));

	f.endRun();
	f.dock.renderDashboard(f.controller.snapshot());
	QCOMPARE(f.window.badgedRows(), QStringList());
	// No events are processed since the refresh, so a badge merely left to deleteLater() would
	// still be found here.
	QCOMPARE(f.window.row(QStringLiteral("Cam"))->findChildren<QWidget *>(badgeName).size(), 0);
	for (const QString &scene : {QStringLiteral("Main"), QStringLiteral("Other")})
		QVERIFY2(f.window.scene(scene)->icon().isNull(), qPrintable(scene));

	// With nothing shown any more the lists are not visited again: a mark
	// that appears now stays until a run records something.
	f.window.scene(QStringLiteral("Other"))->setIcon(f.dock.recordingIcon());
	f.dock.renderDashboard(f.controller.snapshot());
	QCOMPARE(f.sceneIconKey(QStringLiteral("Other")), f.dock.recordingIcon().cacheKey());
	// The new run does not record "Other", yet its icon is the dock's own and is therefore cleared
	// like any stale mark.
	f.record({QStringLiteral("u-main"), QStringLiteral("u-cam")});
	f.dock.renderDashboard(f.controller.snapshot());
	QVERIFY(f.window.scene(QStringLiteral("Other"))->icon().isNull());
	QCOMPARE(f.sceneIconKey(QStringLiteral("Main")), f.dock.recordingIcon().cacheKey());
	QCOMPARE(f.window.badgedRows(), QStringList{QStringLiteral("Cam")});
}

void TestListBadges::replacedListsAreFoundAgain()
{
	Fixture f;
	f.record({QStringLiteral("u-main"), QStringLiteral("u-cam")});
	f.dock.renderDashboard(f.controller.snapshot());
	// The second refresh must add no lookup, so the count stays at 2 over both and reaches 4 only
	// once the lists have been replaced.
	f.dock.renderDashboard(f.controller.snapshot());
	// Found once, then held between refreshes.
	QCOMPARE(f.mainWindowLookups, 2);

	// The old lists are deleted here, so whatever the dock held of them is gone. The order is
	// reversed as well: "Cam" moves from row 0 to row 1, and a mark set by a remembered position
	// would land on "Mic".
	f.window.buildSourceList({{QStringLiteral("Mic")}, {QStringLiteral("Cam")}});
	f.window.buildSceneList({QStringLiteral("Other"), QStringLiteral("Main")});
	f.dock.renderDashboard(f.controller.snapshot());
	QCOMPARE(f.window.badgedRows(), QStringList{QStringLiteral("Cam")});
	QCOMPARE(f.sceneIconKey(QStringLiteral("Main")), f.dock.recordingIcon().cacheKey());
	QCOMPARE(f.mainWindowLookups, 4);
}

QTEST_MAIN(TestListBadges)
#include "test-list-badges.moc"
