// SPDX-License-Identifier: GPL-2.0-or-later
// The output folder's free space and the time it lasts at the run's write
// rate, with a file system the test plays.
#include "control/free-space.hpp"
#include "controller-test-access.hpp"
#include "ui/dock.hpp"

#include <QLabel>
#include <QTest>

namespace {

// The watch takes its times in nanoseconds, so the 300'000'000 step further down is 300 ms.
constexpr int64_t second = 1'000'000'000;
constexpr uint64_t megabyte = 1'000'000;

// The query captures `this`, so the disk must stay in place and outlive each watch holding it; the
// tests declare it first.
struct FakeDisk {
	uint64_t freeBytes = 0;
	int queries = 0;

	FreeSpaceWatch::FreeBytesQuery query()
	{
		return [this](const QString &) -> std::optional<uint64_t> {
			queries++;
			return freeBytes;
		};
	}
};

} // namespace

class TestFreeSpace : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void atMostOneQueryASecond();
	void freeSpaceAndTimeLeft_data();
	void freeSpaceAndTimeLeft();
	void theDockShowsItWhileRecording();
};

void TestFreeSpace::atMostOneQueryASecond()
{
	FakeDisk disk{10'000 * megabyte};
	FreeSpaceWatch watch(disk.query());
	// Without start() an update reports nothing new and leaves the disk alone.
	QVERIFY(!watch.update(second, 0));
	QCOMPARE(disk.queries, 0); // no run yet
	watch.start(QStringLiteral("/takes"));
	QVERIFY(watch.update(second, 0));
	// The controller's pass comes every 300 ms.
	for (int64_t at = second + 300'000'000; at < 2 * second; at += 300'000'000)
		QVERIFY(!watch.update(at, 0));
	QCOMPARE(disk.queries, 1);
	// The limit is inclusive: exactly one second after the query at 1 s the next is due, while the
	// passes at 1.3, 1.6 and 1.9 s were not.
	QVERIFY(watch.update(2 * second, megabyte));
	QCOMPARE(disk.queries, 2);
}

void TestFreeSpace::freeSpaceAndTimeLeft_data()
{
	QTest::addColumn<quint64>("freeBytes");
	QTest::addColumn<quint64>("bytesPerSecond");
	QTest::addColumn<QString>("text");
	QTest::addColumn<bool>("low");

	// A rate of zero gives no time to divide by, so the text stops after the space and the state
	// is not low.
	QTest::newRow("nothing written yet") << quint64(10'000 * megabyte) << quint64(0)
					     << QStringLiteral("10.0 GB free in the output folder") << false;
	// 10'000 MB at 1 MB/s last 10'000 s, which is 2 h 46 min 40 s; the seconds are dropped, not
	// rounded up.
	QTest::newRow("hours") << quint64(10'000 * megabyte) << quint64(megabyte)
			       << QStringLiteral(
					  "10.0 GB free in the output folder, about 2 h 46 min at the current rate")
			       << false;
	QTest::newRow("just over five minutes")
		<< quint64(301 * megabyte) << quint64(megabyte)
		<< QStringLiteral("301.0 MB free in the output folder, about 5 min at the current rate") << false;
	// 200 s is 3 min 20 s, below the five minutes that 301 s still clears.
	QTest::newRow("under five minutes")
		<< quint64(200 * megabyte) << quint64(megabyte)
		<< QStringLiteral("200.0 MB free in the output folder, about 3 min at the current rate") << true;
	QTest::newRow("under a minute")
		<< quint64(20 * megabyte) << quint64(megabyte)
		<< QStringLiteral("20.0 MB free in the output folder, less than a minute at the current rate") << true;
}

void TestFreeSpace::freeSpaceAndTimeLeft()
{
	QFETCH(quint64, freeBytes);
	QFETCH(quint64, bytesPerSecond);
	QFETCH(QString, text);
	QFETCH(bool, low);
	FakeDisk disk{freeBytes};
	FreeSpaceWatch watch(disk.query());
	watch.start(QStringLiteral("/takes"));
	// The rate comes from the growth between updates. At 1 MB/s the total goes from 5 MB at 1 s to
	// 7 MB at 3 s, and 2 MB over 2 s is 1 MB/s; the 5 MB already there must not count.
	QVERIFY(watch.update(second, 5 * megabyte));
	QVERIFY(watch.update(3 * second, 5 * megabyte + 2 * bytesPerSecond));
	QCOMPARE(freeSpaceText(watch), text);
	QCOMPARE(watch.isLow(), low);
	// Taking the warning uses it up, so the order of these two calls matters.
	QCOMPARE(watch.takeLowWarning(), low);
	QVERIFY2(!watch.takeLowWarning(), "the warning comes once a run");
	watch.start(QStringLiteral("/takes"));
	QVERIFY2(freeSpaceText(watch).isEmpty(), "a new run starts without the last run's figures");
}

void TestFreeSpace::theDockShowsItWhileRecording()
{
	FakeDisk disk{200 * megabyte};
	RecordingController controller;
	Dock dock(controller);
	// Assigning replaces the whole watch with its state, so this has to come before start().
	ControllerTestAccess::freeSpace(controller) = FreeSpaceWatch(disk.query());
	auto *label = dock.findChild<QLabel *>(QStringLiteral("tandrelFreeSpace"));
	QVERIFY(label);
	ControllerTestAccess::run(controller).startRecording(false, false);
	ControllerTestAccess::freeSpace(controller).start(QStringLiteral("/takes"));
	ControllerTestAccess::freeSpace(controller).update(second, 0);
	// 10 MB in one second leaves 200 MB lasting 20 s.
	ControllerTestAccess::freeSpace(controller).update(2 * second, 10 * megabyte);
	dock.renderDashboard(controller.snapshot());
	QCOMPARE(label->text(), QStringLiteral("200.0 MB free in the output folder, less than a minute at the "
					       "current rate"));
	// The dock is never shown, so isVisible() would be false either way; isHidden() tells whether
	// the label itself was hidden.
	QVERIFY(!label->isHidden());
	QVERIFY2(label->styleSheet().contains(QStringLiteral("background")), "low space takes the attention colour");

	ControllerTestAccess::run(controller).finish();
	dock.renderDashboard(controller.snapshot());
	QVERIFY(label->isHidden());
}

QTEST_MAIN(TestFreeSpace)
#include "test-free-space.moc"
