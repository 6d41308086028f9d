// SPDX-License-Identifier: GPL-2.0-or-later
// The dock's live-view tick on a real libobs: only cards the user can see
// get thumbnails, nothing moves while a page covers the dashboard, and every
// feed stops when the dock is hidden or no collection is loaded.
#include "headless-obs.hpp"
#include "test-sources.hpp"
#include "control/recording-host.hpp"
#include "ui/dock.hpp"

#include <obs.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// The uuid is the key that `prepare` later hands to `addTargets`, so it has to come from the same
// source as the name that `previewOf` searches for.
DashboardItem itemOf(obs_source_t *source)
{
	return {QString::fromUtf8(obs_source_get_uuid(source)), QString::fromUtf8(obs_source_get_name(source)),
		QStringLiteral("Color Source"), false};
}

// Finds a card by its accessible name rather than its position, and returns null when no card
// carries that name.
QLabel *previewOf(Dock &dock, const QString &name)
{
	const QList<QFrame *> frames = dock.findChildren<QFrame *>();
	for (QFrame *frame : frames) {
		if (frame->accessibleName() == QStringLiteral("Recording card: %1").arg(name))
			return frame->findChild<QLabel *>(QStringLiteral("tandrelPreview"));
	}
	return nullptr;
}

// A missing label and a label without a picture both give false, so a negative check means
// something only once the label is known to exist.
bool showsPicture(QLabel *preview)
{
	return preview && !preview->pixmap().isNull();
}

// Runs the tick as its timer would, for about `ms` milliseconds.
void tickFor(Dock &dock, int ms)
{
	QElapsedTimer clock;
	clock.start();
	while (clock.elapsed() < ms) {
		dock.liveViewTick();
		// The wait runs the event loop between ticks; at 40 ms or more a round, 800 ms allows at
		// most about 20 ticks.
		QTest::qWait(40);
	}
}

// Takes the first scroll area without an object name, so naming the dashboard's own area or adding
// another unnamed one can break this lookup.
QScrollArea *dashboardScroll(Dock &dock)
{
	const QList<QScrollArea *> areas = dock.findChildren<QScrollArea *>();
	for (QScrollArea *area : areas) {
		if (area->objectName().isEmpty())
			return area;
	}
	return nullptr;
}

// Purely geometric: a single shared pixel counts as in view, and a page covering the dashboard
// makes no difference. The climb starts at the parent because a QLabel is itself a QFrame.
bool inView(Dock &dock, QLabel *preview)
{
	QWidget *viewport = dashboardScroll(dock)->viewport();
	QWidget *card = preview->parentWidget();
	while (card->parentWidget() && !qobject_cast<QFrame *>(card))
		card = card->parentWidget();
	// With a viewport 200 high, a card whose top maps to y = 200 lies just outside, since the
	// viewport's rows run from 0 to 199.
	return QRect(card->mapTo(viewport, QPoint()), card->size()).intersects(viewport->rect());
}

} // namespace

// OBS as the headless libobs gives it, offering the test's two sources.
struct OfferedItemsHost : ObsRecordingHost {
	DashboardItems offered;
	DashboardItems listItems() override { return offered; }
};

class TestLiveView : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(obs.start(&error), qPrintable(error));
		near = createColorSource("Near", 64, 36);
		far = createColorSource("Far", 64, 36);
	}
	void cleanupTestCase()
	{
		// Both references go back before libobs shuts down.
		obs_source_release(near);
		obs_source_release(far);
		obs.stop();
	}
	void onlyVisibleCardsAreLiveAndPagesFreezeThem();
	void hiddenOrUnloadedDockStopsEveryFeed();

private:
	void prepare(RecordingController &controller, Dock &dock);

	HeadlessObs obs;
	OfferedItemsHost host;
	QString error;
	obs_source_t *near = nullptr;
	obs_source_t *far = nullptr;
};

void TestLiveView::prepare(RecordingController &controller, Dock &dock)
{
	// Far comes first and so takes the visible place; the tests rely on this order.
	const DashboardItems items = {itemOf(far), itemOf(near)};
	host.offered = items;
	controller.useHost(host);
	controller.setLoaded(true);
	QVERIFY(controller.addTargets({items[0].uuid, items[1].uuid}));
	dock.setEnabled(true);
	dock.settingsControls().previews->setChecked(true);
	dock.settingsControls().meters->setChecked(false);
	// Card size and the dock size below work together: changing either may bring the second card
	// into view, which the first test checks for.
	dock.settingsControls().cardSize->setCurrentIndex(2);
	// Room for the first card only: the second is out of view.
	dock.resize(360, 230);
	dock.show();
	QVERIFY(QTest::qWaitForWindowExposed(&dock));
	dock.renderDashboard(controller.snapshot());
	// Lets pending layout work finish before a test measures card positions.
	QApplication::processEvents();
}

void TestLiveView::onlyVisibleCardsAreLiveAndPagesFreezeThem()
{
	RecordingController controller;
	Dock dock(controller);
	prepare(controller, dock);
	QLabel *first = previewOf(dock, QStringLiteral("Far"));
	QLabel *second = previewOf(dock, QStringLiteral("Near"));
	QVERIFY(first && second);
	QVERIFY(inView(dock, first));
	QVERIFY2(!inView(dock, second),
		 qPrintable(QStringLiteral("the fixture leaves the second card out of view: dock "
					   "%1 high, viewport %2")
				    .arg(dock.height())
				    .arg(dashboardScroll(dock)->viewport()->height())));

	tickFor(dock, 800);
	QVERIFY2(showsPicture(first), "the card in view shows its source");
	QVERIFY2(!showsPicture(second), "the card out of view gets no thumbnail");
	QCOMPARE(second->text(), QStringLiteral("Waiting"));

	// A page over the dashboard: scrolling the second card into view
	// changes nothing until the page closes.
	dock.openPicker();
	QScrollArea *scroll = dashboardScroll(dock);
	scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
	tickFor(dock, 500);
	// The card is now within the viewport, so the missing picture can only come from the open
	// page, not from scrolling.
	QVERIFY(inView(dock, second));
	QVERIFY(!showsPicture(second));
	dock.closePage();
	QApplication::processEvents();
	tickFor(dock, 800);
	QVERIFY2(showsPicture(second), "in view once the page is closed");
	controller.setLoaded(false);
}

void TestLiveView::hiddenOrUnloadedDockStopsEveryFeed()
{
	// Each entry changes one condition and leaves the other alone: the first unloads while the
	// dock stays shown, the second hides it while still loaded.
	const QList<std::function<void(RecordingController &, Dock &)>> stops = {
		[](RecordingController &controller, Dock &) { controller.setLoaded(false); },
		[](RecordingController &, Dock &dock) { dock.hide(); },
	};
	for (const auto &stop : stops) {
		RecordingController controller;
		Dock dock(controller);
		prepare(controller, dock);
		QLabel *first = previewOf(dock, QStringLiteral("Far"));
		tickFor(dock, 800);
		// Without a picture beforehand, the check after the stop would pass with nothing having
		// been stopped.
		QVERIFY(showsPicture(first));
		stop(controller, dock);
		// One tick has to be enough to clear the card, so there is no `tickFor` here.
		dock.liveViewTick();
		QVERIFY2(!showsPicture(first), "the capture is gone and the card waits");
		QCOMPARE(first->text(), QStringLiteral("Waiting"));
		controller.setLoaded(false);
	}
}

QTEST_MAIN(TestLiveView)
#include "test-live-view.moc"
