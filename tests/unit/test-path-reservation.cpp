// SPDX-License-Identifier: GPL-2.0-or-later
// Reservation of unique final paths in real folders, with lock markers held
// by this process, by another live process and by processes that are gone.
#include "files/path-reservation.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks how PathReservation picks and guards a free file name, working on real folders instead of
// mocks. A test gives it folder, base and extension through setName(), calls reserveUniquePath(),
// and compares finalPath(), isHeld() and nameAttempt() with what then lies in the folder. The
// helpers set up the starting state (files, folders, dangling links, old markers, a second process
// holding a lock) and read markers back through QLockFile. Slots ending in _data() supply the rows
// for the test of the same name, and tests that need files make their own QTemporaryDir, so none
// depends on another.
bool createFile(const QString &path, const QByteArray &contents = {})
{
	QFile file(path);
	// NewOnly makes the open fail if the path exists, so a setup step cannot overwrite an entry
	// unnoticed. A short write also gives false.
	return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(contents) == contents.size();
}

// "name" is a file, "name/" a folder, "name@" a symbolic link to nothing.
bool createEntry(const QTemporaryDir &dir, const QString &entry)
{
	// The suffix is cut off before use: "Cam.mp4/" makes a folder named "Cam.mp4".
	if (entry.endsWith(u'/'))
		return QDir(dir.path()).mkdir(entry.chopped(1));
	// The link's target is not created. QFile::exists() follows links and reports false for such a
	// link, although its name is taken in the folder.
	if (entry.endsWith(u'@'))
		return QFile::link(dir.filePath(QStringLiteral("missing-target")), dir.filePath(entry.chopped(1)));
	return createFile(dir.filePath(entry));
}

// QDir::System is needed to list broken links and QDir::Hidden to list dot files; without them a
// leftover entry could go unnoticed.
QStringList entriesOf(const QString &folder)
{
	return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
				      QDir::Name);
}

// Reads the process id out of the marker without trying to take the lock. 0 means that the marker
// is missing or cannot be read as a lock file.
qint64 markerOwner(const QString &path)
{
	qint64 pid = 0;
	QLockFile marker(lockMarkerPath(path));
	return marker.getLockInfo(&pid, nullptr, nullptr) ? pid : 0;
}

// Sets the modification time back by the given seconds. ReadWrite keeps the contents, where
// WriteOnly alone would truncate them.
bool ageFile(const QString &path, int seconds)
{
	QFile file(path);
	return file.open(QIODevice::ReadWrite) &&
	       file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
}

// Starts the helper program and waits up to 10 seconds for it to print "locked". After true the
// marker is in place, so a following reservation cannot run ahead of the other process.
bool startLockHolder(QProcess &holder, const QString &markerPath)
{
	holder.start(QStringLiteral(TANDREL_LOCK_HOLDER), {markerPath});
	return holder.waitForStarted() && holder.waitForReadyRead(10000) &&
	       holder.readAllStandardOutput().trimmed() == "locked";
}

} // namespace

class TestPathReservation : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void skipsTakenNames_data();
	void skipsTakenNames();
	void holdsTheMarkerUntilReleased();
	void concurrentReservationsGetDistinctNames();
	void numberingContinuesAcrossCalls();
	void limitOf10000SpansCalls();
	void skipsLiveMarkerOfAnotherProcessAndTakesOverDeadOne();
	void respectsMarkersThatMayBeLive_data();
	void respectsMarkersThatMayBeLive();
	void failsAtFirstCandidateWhenMarkerCannotBeCreated_data();
	void failsAtFirstCandidateWhenMarkerCannotBeCreated();
	void refusesRelativeFolders_data();
	void refusesRelativeFolders();
};

void TestPathReservation::skipsTakenNames_data()
{
	// Rows are streamed in the order of these columns, so "base" comes last in each. Entries in
	// "existing" use the suffixes that createEntry() understands.
	QTest::addColumn<QStringList>("existing");
	QTest::addColumn<QString>("extension");
	QTest::addColumn<QString>("expected");
	QTest::addColumn<QString>("base");
	QTest::newRow("free") << QStringList{} << QStringLiteral(".mp4") << QStringLiteral("Cam.mp4")
			      << QStringLiteral("Cam");
	QTest::newRow("file present") << QStringList{QStringLiteral("Cam.mp4")} << QStringLiteral(".mp4")
				      << QStringLiteral("Cam (2).mp4") << QStringLiteral("Cam");
	// The plain name counts as number 1: "Cam.mp4" and "Cam (2).mp4" are taken, so number 3 is the
	// first free one.
	QTest::newRow("two present") << QStringList{QStringLiteral("Cam.mp4"), QStringLiteral("Cam (2).mp4")}
				     << QStringLiteral(".mp4") << QStringLiteral("Cam (3).mp4")
				     << QStringLiteral("Cam");
	QTest::newRow("folder present") << QStringList{QStringLiteral("Cam.mp4/")} << QStringLiteral(".mp4")
					<< QStringLiteral("Cam (2).mp4") << QStringLiteral("Cam");
	QTest::newRow("dangling link") << QStringList{QStringLiteral("Cam.mp4@")} << QStringLiteral(".mp4")
				       << QStringLiteral("Cam (2).mp4") << QStringLiteral("Cam");
	// Counting starts at the plain name, so a taken number 2 does not matter while "Cam.mp4" is
	// free.
	QTest::newRow("only a later number taken")
		<< QStringList{QStringLiteral("Cam (2).mp4")} << QStringLiteral(".mp4") << QStringLiteral("Cam.mp4")
		<< QStringLiteral("Cam");
	// Names are compared with their extension: "Cam.mkv" does not block "Cam.mp4".
	QTest::newRow("other extension") << QStringList{QStringLiteral("Cam.mkv")} << QStringLiteral(".mp4")
					 << QStringLiteral("Cam.mp4") << QStringLiteral("Cam");
	QTest::newRow("HLS folder") << QStringList{QStringLiteral("Cam.hls/")} << QStringLiteral(".hls")
				    << QStringLiteral("Cam (2).hls") << QStringLiteral("Cam");
	// A name is numbered in one pass: "%2" in the name is text, not a number's place.
	QTest::newRow("percent signs in the name")
		<< QStringList{QStringLiteral("Rate 50%2x.mkv")} << QStringLiteral(".mkv")
		<< QStringLiteral("Rate 50%2x (2).mkv") << QStringLiteral("Rate 50%2x");
	// Here the whole base looks like a place marker. Chained QString::arg() calls would put the
	// number into it.
	QTest::newRow("numbered placeholder only") << QStringList{QStringLiteral("%1.mkv")} << QStringLiteral(".mkv")
						   << QStringLiteral("%1 (2).mkv") << QStringLiteral("%1");
}

void TestPathReservation::skipsTakenNames()
{
	QFETCH(QStringList, existing);
	QFETCH(QString, extension);
	QFETCH(QString, expected);
	QFETCH(QString, base);
	QTemporaryDir dir;
	for (const QString &entry : existing)
		QVERIFY2(createEntry(dir, entry), qPrintable(entry));

	PathReservation reservation;
	reservation.setName(dir.path(), base, extension);
	QVERIFY(reservation.reserveUniquePath());
	QCOMPARE(reservation.finalPath(), dir.filePath(expected));
	QVERIFY(reservation.isHeld());
	// Only the marker is new; the recording itself is moved there later.
	QStringList expectedEntries = existing.replaceInStrings(QRegularExpression(QStringLiteral("[/@]$")), QString());
	// The suffixes are stripped by now, so "Cam.mp4/" is expected as "Cam.mp4" next to "Cam
	// (2).mp4.tandrel.lock".
	expectedEntries << expected + QStringLiteral(".tandrel.lock");
	// The marker was appended last but can sort first: "Cam (2).mp4.tandrel.lock" comes before
	// "Cam.mp4", because a space sorts before a dot.
	expectedEntries.sort();
	QCOMPARE(entriesOf(dir.path()), expectedEntries);
}

void TestPathReservation::holdsTheMarkerUntilReleased()
{
	QTemporaryDir dir;
	const QString marker = lockMarkerPath(dir.filePath(QStringLiteral("Cam.mp4")));
	{
		PathReservation reservation;
		reservation.setName(dir.path(), QStringLiteral("Cam"), QStringLiteral(".mp4"));
		QVERIFY(reservation.reserveUniquePath());
		QVERIFY(QFileInfo::exists(marker));
		QCOMPARE(markerOwner(reservation.finalPath()), QCoreApplication::applicationPid());

		reservation.release();
		QVERIFY(!QFileInfo::exists(marker));
		QVERIFY(!reservation.isHeld());
		// Releasing gives up the marker but keeps the path, so a caller can still read which name
		// it had.
		QCOMPARE(reservation.finalPath(), dir.filePath(QStringLiteral("Cam.mp4")));

		QVERIFY(reservation.reserveUniquePath());
		// The marker path is worked out again from finalPath(), because a second reservation need
		// not land on the first name.
		QVERIFY(QFileInfo::exists(lockMarkerPath(reservation.finalPath())));
	}
	// Destruction releases as well.
	QVERIFY(entriesOf(dir.path()).isEmpty());
}

// No recording file exists in this folder, so the markers alone must keep the three names apart,
// even within one process.
void TestPathReservation::concurrentReservationsGetDistinctNames()
{
	QTemporaryDir dir;
	PathReservation first;
	PathReservation second;
	PathReservation third;
	for (PathReservation *reservation : {&first, &second, &third}) {
		reservation->setName(dir.path(), QStringLiteral("Cam"), QStringLiteral(".mp4"));
		QVERIFY(reservation->reserveUniquePath());
	}
	QCOMPARE(first.finalPath(), dir.filePath(QStringLiteral("Cam.mp4")));
	QCOMPARE(second.finalPath(), dir.filePath(QStringLiteral("Cam (2).mp4")));
	QCOMPARE(third.finalPath(), dir.filePath(QStringLiteral("Cam (3).mp4")));

	// Once the first is released its name is free for a new clip.
	first.release();
	// A fresh object is needed here, since one that has already reserved goes on from its next
	// number.
	PathReservation later;
	later.setName(dir.path(), QStringLiteral("Cam"), QStringLiteral(".mp4"));
	QVERIFY(later.reserveUniquePath());
	QCOMPARE(later.finalPath(), dir.filePath(QStringLiteral("Cam.mp4")));
}

// A second reservation (after the final move found the path taken) goes on
// from the next number, although the first name is free again.
void TestPathReservation::numberingContinuesAcrossCalls()
{
	QTemporaryDir dir;
	QVERIFY(createFile(dir.filePath(QStringLiteral("Cam (2).mp4"))));
	PathReservation reservation;
	reservation.setName(dir.path(), QStringLiteral("Cam"), QStringLiteral(".mp4"));
	// nameAttempt() is the number that will be tried next, and setName() leaves it at 1, the plain
	// name.
	QCOMPARE(reservation.nameAttempt(), 1u);

	QVERIFY(reservation.reserveUniquePath());
	QCOMPARE(reservation.finalPath(), dir.filePath(QStringLiteral("Cam.mp4")));
	QVERIFY(reservation.reserveUniquePath());
	QCOMPARE(reservation.finalPath(), dir.filePath(QStringLiteral("Cam (3).mp4")));
	// The first call used number 1. The second found 2 taken by the file and reserved 3, which
	// leaves 4 as the next to try.
	QCOMPARE(reservation.nameAttempt(), 4u);
	// The marker of "Cam.mp4" is gone, so a second reservation lets go of the first one.
	QCOMPARE(entriesOf(dir.path()),
		 (QStringList{QStringLiteral("Cam (2).mp4"), QStringLiteral("Cam (3).mp4.tandrel.lock")}));
}

void TestPathReservation::limitOf10000SpansCalls()
{
	QTemporaryDir dir;
	PathReservation reservation;
	reservation.setName(dir.path(), QStringLiteral("Cam"), QStringLiteral(".mp4"));
	// The folder is empty, so each call moves on by exactly one number: call 1 gets "Cam.mp4",
	// call 2 "Cam (2).mp4" and call 10000 "Cam (10000).mp4".
	for (int call = 1; call <= 10000; call++)
		QVERIFY2(reservation.reserveUniquePath(), qPrintable(QString::number(call)));
	const QString last = dir.filePath(QStringLiteral("Cam (10000).mp4"));
	QCOMPARE(reservation.finalPath(), last);

	// "Cam.mp4" is free, but the numbers are used up.
	QVERIFY(!reservation.reserveUniquePath());
	// The failed call has still given up the marker it held before, while finalPath() keeps the
	// last name that was reserved.
	QVERIFY(!reservation.isHeld());
	QCOMPARE(reservation.finalPath(), last);
	QVERIFY(entriesOf(dir.path()).isEmpty());
}

void TestPathReservation::skipsLiveMarkerOfAnotherProcessAndTakesOverDeadOne()
{
	QTemporaryDir dir;
	const QString plain = dir.filePath(QStringLiteral("Cam.mp4"));
	QProcess holder;
	QVERIFY(startLockHolder(holder, lockMarkerPath(plain)));
	// Makes sure that the marker really names the child process before the test relies on it.
	QCOMPARE(markerOwner(plain), holder.processId());
	{
		PathReservation reservation;
		reservation.setName(dir.path(), QStringLiteral("Cam"), QStringLiteral(".mp4"));
		QVERIFY(reservation.reserveUniquePath());
		QCOMPARE(reservation.finalPath(), dir.filePath(QStringLiteral("Cam (2).mp4")));
	}
	// The reservation above is destroyed by now. Neither its attempt on "Cam.mp4" nor its cleanup
	// may have touched the other process's marker.
	QCOMPARE(markerOwner(plain), holder.processId());

	// Killed, the holder leaves its marker behind, naming a process that no longer runs.
	holder.kill();
	// Waits until the process has really ended; before that its lock could still count as live.
	QVERIFY(holder.waitForFinished());
	QVERIFY(QFileInfo::exists(lockMarkerPath(plain)));
	PathReservation reservation;
	reservation.setName(dir.path(), QStringLiteral("Cam"), QStringLiteral(".mp4"));
	QVERIFY(reservation.reserveUniquePath());
	QCOMPARE(reservation.finalPath(), plain);
	QCOMPARE(markerOwner(plain), QCoreApplication::applicationPid());
}

// Markers whose holder cannot be proven gone are respected however old they
// are: one written on another machine, whose lock a network file system may
// not show here. The kernel's lock proves the holder of any other marker
// gone, whatever the marker says.
void TestPathReservation::respectsMarkersThatMayBeLive_data()
{
	QTest::addColumn<QByteArray>("contents");
	QTest::addColumn<bool>("respected");
	// QLockFile starts its file with process id, application name and host name, one per line. The
	// host name here differs from this machine's, so the process id cannot be checked locally.
	QTest::newRow("written on another machine") << QByteArray("2147483646\nobs\nanother-machine.invalid\n") << true;
	QTest::newRow("unreadable") << QByteArray("not a marker\n") << false;
	QTest::newRow("empty") << QByteArray() << false;
}

void TestPathReservation::respectsMarkersThatMayBeLive()
{
	QFETCH(QByteArray, contents);
	QFETCH(bool, respected);
	QTemporaryDir dir;
	const QString marker = lockMarkerPath(dir.filePath(QStringLiteral("Cam.mp4")));
	QVERIFY(createFile(marker, contents));
	// Makes the marker an hour old, so that a rule based on age alone would wrongly take over the
	// foreign one.
	QVERIFY(ageFile(marker, 3600));

	PathReservation reservation;
	reservation.setName(dir.path(), QStringLiteral("Cam"), QStringLiteral(".mp4"));
	QVERIFY(reservation.reserveUniquePath());
	if (!respected) {
		QCOMPARE(reservation.finalPath(), dir.filePath(QStringLiteral("Cam.mp4")));
		return;
	}
	QCOMPARE(reservation.finalPath(), dir.filePath(QStringLiteral("Cam (2).mp4")));
	// A respected marker must also keep its contents byte for byte, not just its name.
	QFile left(marker);
	QVERIFY(left.open(QIODevice::ReadOnly));
	QCOMPARE(left.readAll(), contents);
}

void TestPathReservation::failsAtFirstCandidateWhenMarkerCannotBeCreated_data()
{
	QTest::addColumn<QString>("folder");
	// Beneath a regular file nothing can be created, root included.
	QTest::newRow("beneath a file") << QStringLiteral("file/sub");
	// sysfs refuses new files even for root.
	QTest::newRow("read-only file system") << QStringLiteral("/sys");
}

void TestPathReservation::failsAtFirstCandidateWhenMarkerCannotBeCreated()
{
	QFETCH(QString, folder);
	QTemporaryDir dir;
	QVERIFY(createFile(dir.filePath(QStringLiteral("file"))));
	// absoluteFilePath() puts "file/sub" beneath the temporary folder but returns "/sys"
	// unchanged, as it is absolute already.
	const QString absoluteFolder = QDir(dir.path()).absoluteFilePath(folder);
	const QString trial = QDir(absoluteFolder).filePath(QStringLiteral(".tandrel-test-trial"));
	// The test makes sense only where new files are refused. If the trial file can be created, it
	// is removed again and the row is skipped instead of failing.
	if (createFile(trial)) {
		QFile::remove(trial);
		QSKIP("this folder accepts new files here");
	}

	PathReservation reservation;
	reservation.setName(absoluteFolder, QStringLiteral("Cam"), QStringLiteral(".mp4"));
	QVERIFY(!reservation.reserveUniquePath());
	// Number 1 was tried and nothing after it: a folder that refuses the first marker would refuse
	// the other 9999 as well.
	QCOMPARE(reservation.nameAttempt(), 2u);
	QVERIFY(!reservation.isHeld());
	QVERIFY(reservation.finalPath().isEmpty());
}

void TestPathReservation::refusesRelativeFolders_data()
{
	QTest::addColumn<QString>("folder");
	QTest::newRow("empty") << QString();
	QTest::newRow("relative") << QStringLiteral("recordings");
}

void TestPathReservation::refusesRelativeFolders()
{
	QFETCH(QString, folder);
	PathReservation reservation;
	reservation.setName(folder, QStringLiteral("Cam"), QStringLiteral(".mp4"));
	QVERIFY(!reservation.reserveUniquePath());
	QVERIFY(!reservation.isHeld());
	QVERIFY(reservation.finalPath().isEmpty());
	// Still 1, unlike the 2 after a marker that could not be created: the folder is refused before
	// a candidate is tried.
	QCOMPARE(reservation.nameAttempt(), 1u);
}

// A QCoreApplication is enough for QProcess, so this test needs no display.
QTEST_GUILESS_MAIN(TestPathReservation)
#include "test-path-reservation.moc"
