// SPDX-License-Identifier: GPL-2.0-or-later
// Recovery of takes left by an OBS that ended before its clips did: fixture
// working folders holding real media files made by ffmpeg, manifests, and
// lock markers held by a live process or left by one that was killed.
#include "files/naming-pattern.hpp"
#include "files/path-reservation.hpp"
#include "files/take-manifest.hpp"
#include "files/take-media.hpp"
#include "files/take-recovery.hpp"

#include <util/base.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>

Q_DECLARE_METATYPE(FileType)
Q_DECLARE_METATYPE(TakeOutcome)
Q_DECLARE_METATYPE(TakeMedia)

namespace {

QStringList entriesOf(const QString &folder)
{
	return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
				      QDir::Name);
}

QByteArray contentsOf(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &contents)
{
	QFile file(path);
	return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

bool ageFolder(const QString &path, int seconds)
{
	const timespec when = {time(nullptr) - seconds, 0};
	const timespec times[2] = {when, when};
	return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool startLockHolder(QProcess &holder, const QString &markerPath)
{
	holder.start(QStringLiteral(TANDREL_LOCK_HOLDER), {markerPath});
	return holder.waitForStarted() && holder.waitForReadyRead(10000) &&
	       holder.readAllStandardOutput().trimmed() == "locked";
}

// A marker as a killed OBS leaves it: written by a process that is gone.
bool leaveStaleMarker(const QString &markerPath)
{
	QProcess holder;
	if (!startLockHolder(holder, markerPath))
		return false;
	holder.kill();
	return holder.waitForFinished(10000) && QFileInfo::exists(markerPath);
}

// One second of 64 x 64 H.264 in each container, as ffmpeg writes them.
struct MediaFixtures {
	QTemporaryDir folder;

	bool make(const QString &name, const QStringList &containerArguments)
	{
		QStringList arguments = {
			QStringLiteral("-v"),       QStringLiteral("error"),
			QStringLiteral("-f"),       QStringLiteral("lavfi"),
			QStringLiteral("-i"),       QStringLiteral("testsrc=size=64x64:rate=10:duration=1"),
			QStringLiteral("-c:v"),     QStringLiteral("libx264"),
			QStringLiteral("-g"),       QStringLiteral("5"),
			QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
		arguments += containerArguments;
		arguments.append(folder.filePath(name));
		QProcess ffmpeg;
		ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
		return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
		       ffmpeg.exitCode() == 0;
	}

	QString path(const QString &name) const { return folder.filePath(name); }
};

QString fixtureName(FileType type)
{
	switch (type) {
	case FileType::FragmentedMp4:
	case FileType::FragmentedMov:
		return QStringLiteral("fragmented.mp4");
	case FileType::HybridMp4:
	case FileType::StandardMp4:
		return QStringLiteral("standard.mp4");
	case FileType::HybridMov:
	case FileType::StandardMov:
		return QStringLiteral("standard.mov");
	case FileType::Flv:
		return QStringLiteral("take.flv");
	case FileType::MpegTs:
		return QStringLiteral("take.ts");
	case FileType::Hls:
		return QStringLiteral("hls");
	case FileType::Mkv:
	case FileType::MatchObs:
		break;
	}
	return QStringLiteral("take.mkv");
}

// The offset of the first top-level MP4/MOV box of this type, or -1.
qint64 boxOffset(const QByteArray &file, const QByteArray &type)
{
	qint64 at = 0;
	while (at + 8 <= file.size()) {
		const QByteArray header = file.mid(at, 8);
		const quint32 size = (quint8(header[0]) << 24) | (quint8(header[1]) << 16) | (quint8(header[2]) << 8) |
				     quint8(header[3]);
		if (header.mid(4, 4) == type)
			return at;
		if (size < 8)
			return -1;
		at += size;
	}
	return -1;
}

QStringList logged;

void captureLog(int, const char *format, va_list args, void *)
{
	char line[4096];
	vsnprintf(line, sizeof(line), format, args);
	logged.append(QString::fromUtf8(line));
}

} // namespace

class TestTakeRecovery : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void init();
	void manifestRoundTripAndDamage();
	void mediaChecksFollowTheContainer_data();
	void mediaChecksFollowTheContainer();
	void openTakesAreSavedUnderTheirNames_data();
	void openTakesAreSavedUnderTheirNames();
	void aTakenNameGetsTheNextFreeOne();
	void anUnfinishedPlaylistIsCompleted();
	void takesWithAnOutcomeAreLeftAlone_data();
	void takesWithAnOutcomeAreLeftAlone();
	void aLiveProcessKeepsItsTake();
	void aStandardFileWithoutItsIndexIsReportedOnce_data();
	void aStandardFileWithoutItsIndexIsReportedOnce();
	void takesWithoutVideoAreRemoved_data();
	void takesWithoutVideoAreRemoved();
	void staleMarkersAndAbandonedFoldersGo();
	void aManifestNamingAnotherFolderMovesNothing();
	void everyFolderIsScannedOnce();
	void statusLineAndLogLines_data();
	void statusLineAndLogLines();
	void theTaskReportsOnItsOwnThread();

private:
	// A working folder in the output folder as a running clip makes it: the
	// file (or HLS folder contents) copied from `media`, its manifest, and a
	// marker left by a process that was killed. Returns the working folder.
	QString makeTake(const QString &baseName, FileType type, const QString &media,
			 TakeOutcome outcome = TakeOutcome::Open);
	QString finalPath(const QString &baseName, FileType type) const
	{
		return QDir(out->path()).filePath(baseName + fileExtension(type));
	}
	QString workingFileOf(const QString &working, const QString &baseName, FileType type) const
	{
		return QDir(working).filePath(type == FileType::Hls ? QStringLiteral("index.m3u8")
								    : baseName + fileExtension(type));
	}
	QStringList leftovers() const;

	MediaFixtures media;
	std::unique_ptr<QTemporaryDir> out;
};

void TestTakeRecovery::initTestCase()
{
	QVERIFY(media.folder.isValid());
	const QStringList none;
	QVERIFY(media.make(QStringLiteral("take.mkv"), none));
	QVERIFY(media.make(QStringLiteral("standard.mp4"), none));
	QVERIFY(media.make(QStringLiteral("standard.mov"), none));
	QVERIFY(media.make(QStringLiteral("take.flv"), none));
	QVERIFY(media.make(QStringLiteral("take.ts"), none));
	QVERIFY(media.make(QStringLiteral("fragmented.mp4"),
			   {QStringLiteral("-movflags"), QStringLiteral("frag_keyframe+empty_moov")}));
	QVERIFY(QDir(media.folder.path()).mkdir(QStringLiteral("hls")));
	QVERIFY(media.make(QStringLiteral("hls/index.m3u8"),
			   {QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"),
			    QStringLiteral("0.5"), QStringLiteral("-hls_playlist_type"), QStringLiteral("vod")}));
}

void TestTakeRecovery::init()
{
	out = std::make_unique<QTemporaryDir>();
	QVERIFY(out->isValid());
}

QString TestTakeRecovery::makeTake(const QString &baseName, FileType type, const QString &source, TakeOutcome outcome)
{
	QTemporaryDir folder(QDir(out->path()).filePath(QStringLiteral(".tandrel-XXXXXX")));
	folder.setAutoRemove(false);
	const QString working = folder.path();
	if (source.isEmpty()) {
		// A clip whose writer has not written anything yet.
	} else if (type == FileType::Hls) {
		for (const QString &name : entriesOf(source))
			QFile::copy(QDir(source).filePath(name), QDir(working).filePath(name));
	} else {
		QFile::copy(source, workingFileOf(working, baseName, type));
	}
	TakeManifest take;
	take.finalPath = finalPath(baseName, type);
	take.baseName = baseName;
	take.targetName = QStringLiteral("Target ") + baseName;
	take.targetUuid = QStringLiteral("uuid-") + baseName;
	take.fileType = type;
	take.runNumber = 3;
	take.startedAt = QDateTime::currentDateTimeUtc();
	take.outcome = outcome;
	if (!writeTakeManifest(working, take) || !leaveStaleMarker(lockMarkerPath(take.finalPath)))
		return QString();
	return working;
}

QStringList TestTakeRecovery::leftovers() const
{
	QStringList found;
	for (const QString &name : entriesOf(out->path())) {
		if (name.startsWith(QStringLiteral(".tandrel")) || name.endsWith(QStringLiteral(".tandrel.lock")))
			found.append(name);
	}
	return found;
}

void TestTakeRecovery::manifestRoundTripAndDamage()
{
	TakeManifest written;
	written.finalPath = QDir(out->path()).filePath(QStringLiteral("Ünïcode take (2).mov"));
	written.baseName = QStringLiteral("Ünïcode take");
	written.targetName = QStringLiteral("Camera \"A\"");
	written.targetUuid = QStringLiteral("0b6c1e0a-uuid");
	written.fileType = FileType::HybridMov;
	written.runNumber = 4000000000u;
	written.startedAt = QDateTime(QDate(2026, 3, 1), QTime(23, 59, 58, 125), QTimeZone::UTC);
	QVERIFY(writeTakeManifest(out->path(), written));
	for (const TakeOutcome outcome :
	     {TakeOutcome::Open, TakeOutcome::Saved, TakeOutcome::NeedsAttention, TakeOutcome::Discarded}) {
		written.outcome = outcome;
		QVERIFY(writeTakeManifest(out->path(), written));
		TakeManifest read;
		QVERIFY(readTakeManifest(out->path(), &read));
		QCOMPARE(read.finalPath, written.finalPath);
		QCOMPARE(read.baseName, written.baseName);
		QCOMPARE(read.targetName, written.targetName);
		QCOMPARE(read.targetUuid, written.targetUuid);
		QCOMPARE(read.fileType, written.fileType);
		QCOMPARE(read.runNumber, written.runNumber);
		QCOMPARE(read.startedAt, written.startedAt);
		QCOMPARE(read.outcome, outcome);
	}
	// Written in one step: only the manifest is left, no temporary file.
	QCOMPARE(entriesOf(out->path()), QStringList{QStringLiteral(".tandrel-take.json")});

	const QByteArray damaged[] = {
		"",
		"{not json",
		R"({"file_type": 0})",
		R"({"final_path": "/x/y.mkv", "file_type": 10})",
		R"({"final_path": "/x/y.mkv", "file_type": -1})",
		R"({"final_path": "/x/y.mkv"})",
		QByteArray(70 * 1024, ' ') + R"({"final_path": "/x/y.mkv", "file_type": 0})",
	};
	for (const QByteArray &text : damaged) {
		QVERIFY(writeFile(takeManifestPath(out->path()), text));
		TakeManifest read;
		QVERIFY2(!readTakeManifest(out->path(), &read), text.left(60).constData());
	}
	// An outcome this version does not know still means the clip ended.
	QVERIFY(writeFile(takeManifestPath(out->path()),
			  R"({"final_path": "/x/y.mkv", "file_type": 0, "outcome": "archived"})"));
	TakeManifest read;
	QVERIFY(readTakeManifest(out->path(), &read));
	QCOMPARE(read.outcome, TakeOutcome::NeedsAttention);
	QVERIFY(!readTakeManifest(QDir(out->path()).filePath(QStringLiteral("missing")), &read));
}

void TestTakeRecovery::mediaChecksFollowTheContainer_data()
{
	QTest::addColumn<FileType>("type");
	QTest::addColumn<QString>("fixture");
	// Bytes kept from the start of the fixture: -1 all of them; otherwise
	// up to the first occurrence of `cutAt` (empty: none at all).
	QTest::addColumn<QByteArray>("cutAt");
	QTest::addColumn<TakeMedia>("expected");

	const QByteArray whole("whole");
	QTest::newRow("mkv") << FileType::Mkv << "take.mkv" << whole << TakeMedia::Playable;
	QTest::newRow("mkv up to its first cluster")
		<< FileType::Mkv << "take.mkv" << QByteArray("\x1f\x43\xb6\x75") << TakeMedia::NoMedia;
	QTest::newRow("fragmented mp4") << FileType::FragmentedMp4 << "fragmented.mp4" << whole << TakeMedia::Playable;
	QTest::newRow("fragmented mp4 up to its first fragment")
		<< FileType::FragmentedMp4 << "fragmented.mp4" << QByteArray("moof") << TakeMedia::NoMedia;
	QTest::newRow("standard mp4") << FileType::StandardMp4 << "standard.mp4" << whole << TakeMedia::Playable;
	QTest::newRow("standard mp4 without its index")
		<< FileType::StandardMp4 << "standard.mp4" << QByteArray("moov") << TakeMedia::NoIndex;
	QTest::newRow("standard mov without its index")
		<< FileType::StandardMov << "standard.mov" << QByteArray("moov") << TakeMedia::NoIndex;
	QTest::newRow("hybrid mov") << FileType::HybridMov << "standard.mov" << whole << TakeMedia::Playable;
	QTest::newRow("flv") << FileType::Flv << "take.flv" << whole << TakeMedia::Playable;
	QTest::newRow("mpeg-ts") << FileType::MpegTs << "take.ts" << whole << TakeMedia::Playable;
	// ffmpeg writes the service, program association and program map
	// tables first; the first PES follows.
	QTest::newRow("mpeg-ts tables only")
		<< FileType::MpegTs << "take.ts" << QByteArray("tables") << TakeMedia::NoMedia;
	for (const FileType type : {FileType::Mkv, FileType::StandardMp4, FileType::Flv, FileType::MpegTs})
		QTest::addRow("empty %s", qPrintable(fileExtension(type)))
			<< type << fixtureName(type) << QByteArray() << TakeMedia::NoMedia;
	QTest::newRow("not a container") << FileType::Flv << "take.mkv" << whole << TakeMedia::NoMedia;
}

void TestTakeRecovery::mediaChecksFollowTheContainer()
{
	QFETCH(FileType, type);
	QFETCH(QString, fixture);
	QFETCH(QByteArray, cutAt);
	QFETCH(TakeMedia, expected);

	QByteArray bytes = contentsOf(media.path(fixture));
	QVERIFY(!bytes.isEmpty());
	if (cutAt.isEmpty()) {
		bytes.clear();
	} else if (cutAt == "tables") {
		bytes = bytes.left(3 * 188);
	} else if (cutAt == "moov" || cutAt == "moof") {
		const qint64 at = boxOffset(bytes, cutAt);
		QVERIFY(at > 0);
		bytes = bytes.left(at);
	} else if (cutAt != "whole") {
		const qsizetype at = bytes.indexOf(cutAt);
		QVERIFY(at > 0);
		bytes = bytes.left(at);
	}
	const QString path = QDir(out->path()).filePath(QStringLiteral("probe"));
	QVERIFY(writeFile(path, bytes));
	QCOMPARE(inspectTakeFile(path, type), expected);
}

void TestTakeRecovery::openTakesAreSavedUnderTheirNames_data()
{
	QTest::addColumn<FileType>("type");
	for (const FileType type : {FileType::Mkv, FileType::FragmentedMp4, FileType::StandardMp4,
				    FileType::StandardMov, FileType::Flv, FileType::MpegTs, FileType::Hls})
		QTest::addRow("%s", qPrintable(fileExtension(type) + QString::number(int(type)))) << type;
}

void TestTakeRecovery::openTakesAreSavedUnderTheirNames()
{
	QFETCH(FileType, type);
	const QString base = QStringLiteral("Camera take");
	const QString source = media.path(fixtureName(type));
	const QString working = makeTake(base, type, source);
	QVERIFY(!working.isEmpty());

	const TakeRecoveryReport report = recoverTakes({out->path()});
	QCOMPARE(report.recovered.size(), size_t(1));
	QVERIFY(report.unrecovered.empty());
	QCOMPARE(report.recovered.front().targetName, QStringLiteral("Target Camera take"));
	const QString saved = finalPath(base, type);
	if (type == FileType::Hls) {
		QCOMPARE(report.recovered.front().path, saved + QStringLiteral("/index.m3u8"));
		// The folder is the recording: the writer's files, no manifest.
		QCOMPARE(entriesOf(saved), entriesOf(source));
		for (const QString &name : entriesOf(source))
			QCOMPARE(contentsOf(QDir(saved).filePath(name)), contentsOf(QDir(source).filePath(name)));
	} else {
		QCOMPARE(report.recovered.front().path, saved);
		QCOMPARE(contentsOf(saved), contentsOf(source));
	}
	QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(QLatin1Char(' '))));
	QVERIFY(!QFileInfo::exists(working));
}

void TestTakeRecovery::aTakenNameGetsTheNextFreeOne()
{
	const QString source = media.path(QStringLiteral("take.mkv"));
	// The name this take reserved, and the next one, were taken since.
	QVERIFY(writeFile(finalPath(QStringLiteral("Clip"), FileType::Mkv), "mine"));
	QVERIFY(writeFile(finalPath(QStringLiteral("Clip (2)"), FileType::Mkv), "mine too"));
	QVERIFY(!makeTake(QStringLiteral("Clip"), FileType::Mkv, source).isEmpty());
	// A take that had been numbered already continues from its base name.
	QTemporaryDir numbered(QDir(out->path()).filePath(QStringLiteral(".tandrel-XXXXXX")));
	numbered.setAutoRemove(false);
	TakeManifest take;
	take.finalPath = finalPath(QStringLiteral("Clip (3)"), FileType::Mkv);
	take.baseName = QStringLiteral("Clip");
	take.targetName = QStringLiteral("Numbered");
	QVERIFY(QFile::copy(source, numbered.filePath(QStringLiteral("Clip (3).mkv"))));
	QVERIFY(writeTakeManifest(numbered.path(), take));
	QVERIFY(writeFile(take.finalPath, "taken as well"));

	const TakeRecoveryReport report = recoverTakes({out->path()});
	QCOMPARE(report.recovered.size(), size_t(2));
	QStringList savedNames;
	for (const RecoveredTake &recovered : report.recovered) {
		QCOMPARE(contentsOf(recovered.path), contentsOf(source));
		savedNames.append(QFileInfo(recovered.path).fileName());
	}
	savedNames.sort();
	QCOMPARE(savedNames, (QStringList{QStringLiteral("Clip (4).mkv"), QStringLiteral("Clip (5).mkv")}));
	QCOMPARE(contentsOf(finalPath(QStringLiteral("Clip"), FileType::Mkv)), QByteArray("mine"));
	QCOMPARE(contentsOf(finalPath(QStringLiteral("Clip (2)"), FileType::Mkv)), QByteArray("mine too"));
	QCOMPARE(contentsOf(take.finalPath), QByteArray("taken as well"));
	QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(QLatin1Char(' '))));
}

void TestTakeRecovery::anUnfinishedPlaylistIsCompleted()
{
	const QString working = makeTake(QStringLiteral("Live"), FileType::Hls, media.path(QStringLiteral("hls")));
	QVERIFY(!working.isEmpty());
	const QString playlist = QDir(working).filePath(QStringLiteral("index.m3u8"));
	QByteArray text = contentsOf(playlist);
	QVERIFY(text.contains("#EXT-X-ENDLIST"));
	// As the writer leaves it when it dies: the last segment half written
	// and not listed, no end mark.
	text.replace("#EXT-X-ENDLIST\n", "");
	QVERIFY(writeFile(playlist, text));
	QVERIFY(writeFile(QDir(working).filePath(QStringLiteral("index99.ts")), QByteArray(100, '\x47')));

	const TakeRecoveryReport report = recoverTakes({out->path()});
	QCOMPARE(report.recovered.size(), size_t(1));
	const QString saved = report.recovered.front().path;
	QCOMPARE(saved, finalPath(QStringLiteral("Live"), FileType::Hls) + QStringLiteral("/index.m3u8"));
	QCOMPARE(contentsOf(saved), text + "#EXT-X-ENDLIST\n");
	QVERIFY(leftovers().isEmpty());
}

void TestTakeRecovery::takesWithAnOutcomeAreLeftAlone_data()
{
	QTest::addColumn<TakeOutcome>("outcome");
	QTest::newRow("saved") << TakeOutcome::Saved;
	QTest::newRow("needs attention") << TakeOutcome::NeedsAttention;
	QTest::newRow("discarded") << TakeOutcome::Discarded;
}

void TestTakeRecovery::takesWithAnOutcomeAreLeftAlone()
{
	QFETCH(TakeOutcome, outcome);
	const QString working =
		makeTake(QStringLiteral("Told"), FileType::Mkv, media.path(QStringLiteral("take.mkv")), outcome);
	QVERIFY(!working.isEmpty());
	const QString workingFile = workingFileOf(working, QStringLiteral("Told"), FileType::Mkv);

	const TakeRecoveryReport report = recoverTakes({out->path()});
	QVERIFY(report.isEmpty());
	QVERIFY(QFileInfo::exists(workingFile));
	QVERIFY(!QFileInfo::exists(finalPath(QStringLiteral("Told"), FileType::Mkv)));
	// Its marker was stale all the same.
	QCOMPARE(leftovers(), QStringList{QFileInfo(working).fileName()});

	// Without its file, a finished take's folder is what the clean-up of its
	// OBS would have removed.
	QVERIFY(QFile::remove(workingFile));
	QVERIFY(recoverTakes({out->path()}).isEmpty());
	QCOMPARE(QFileInfo::exists(working), outcome == TakeOutcome::NeedsAttention);
}

void TestTakeRecovery::aLiveProcessKeepsItsTake()
{
	const QString base = QStringLiteral("Running");
	QTemporaryDir folder(QDir(out->path()).filePath(QStringLiteral(".tandrel-XXXXXX")));
	folder.setAutoRemove(false);
	const QString workingFile = workingFileOf(folder.path(), base, FileType::Mkv);
	QVERIFY(QFile::copy(media.path(QStringLiteral("take.mkv")), workingFile));
	TakeManifest take;
	take.finalPath = finalPath(base, FileType::Mkv);
	take.targetName = base;
	QVERIFY(writeTakeManifest(folder.path(), take));

	// Another OBS still records this take.
	QProcess holder;
	QVERIFY(startLockHolder(holder, lockMarkerPath(take.finalPath)));
	QVERIFY(recoverTakes({out->path()}).isEmpty());
	QVERIFY(QFileInfo::exists(workingFile));
	QVERIFY(QFileInfo::exists(lockMarkerPath(take.finalPath)));
	TakeManifest unchanged;
	QVERIFY(readTakeManifest(folder.path(), &unchanged));
	QCOMPARE(unchanged.outcome, TakeOutcome::Open);

	// So does this process, while one of its clips records.
	holder.kill();
	QVERIFY(holder.waitForFinished(10000));
	{
		PathReservation mine;
		mine.setName(out->path(), base, QStringLiteral(".mkv"));
		QVERIFY(mine.reserveUniquePath());
		QCOMPARE(mine.finalPath(), take.finalPath);
		QVERIFY(recoverTakes({out->path()}).isEmpty());
		QVERIFY(QFileInfo::exists(workingFile));
	}

	// Once nobody holds it, the next scan saves it.
	const TakeRecoveryReport report = recoverTakes({out->path()});
	QCOMPARE(report.recovered.size(), size_t(1));
	QCOMPARE(report.recovered.front().path, take.finalPath);
	QVERIFY(leftovers().isEmpty());
}

void TestTakeRecovery::aStandardFileWithoutItsIndexIsReportedOnce_data()
{
	QTest::addColumn<FileType>("type");
	QTest::newRow("mp4") << FileType::StandardMp4;
	QTest::newRow("mov") << FileType::StandardMov;
}

void TestTakeRecovery::aStandardFileWithoutItsIndexIsReportedOnce()
{
	QFETCH(FileType, type);
	// As a writer that died with its OBS leaves it: everything before the
	// index, which it writes last.
	const QByteArray whole = contentsOf(media.path(fixtureName(type)));
	const qint64 index = boxOffset(whole, "moov");
	QVERIFY(index > 0);
	const QString cut = QDir(out->path()).filePath(QStringLiteral("cut"));
	QVERIFY(writeFile(cut, whole.left(index)));
	const QString working = makeTake(QStringLiteral("Cut"), type, cut);
	QVERIFY(QFile::remove(cut));
	const QString workingFile = workingFileOf(working, QStringLiteral("Cut"), type);

	const TakeRecoveryReport report = recoverTakes({out->path()});
	QVERIFY(report.recovered.empty());
	QCOMPARE(report.unrecovered.size(), size_t(1));
	QCOMPARE(report.unrecovered.front().targetName, QStringLiteral("Target Cut"));
	QCOMPARE(report.unrecovered.front().path, workingFile);
	QCOMPARE(contentsOf(workingFile), whole.left(index));
	QVERIFY(!QFileInfo::exists(finalPath(QStringLiteral("Cut"), type)));
	QCOMPARE(leftovers(), QStringList{QFileInfo(working).fileName()});
	TakeManifest marked;
	QVERIFY(readTakeManifest(working, &marked));
	QCOMPARE(marked.outcome, TakeOutcome::NeedsAttention);

	// Reported once: the user was told where it is.
	QVERIFY(recoverTakes({out->path()}).isEmpty());
	QVERIFY(QFileInfo::exists(workingFile));
}

void TestTakeRecovery::takesWithoutVideoAreRemoved_data()
{
	QTest::addColumn<FileType>("type");
	QTest::addColumn<QByteArray>("contents");
	QTest::addColumn<bool>("present");
	const QByteArray mkv = contentsOf(media.path(QStringLiteral("take.mkv")));
	QTest::newRow("no file") << FileType::Mkv << QByteArray() << false;
	QTest::newRow("empty file") << FileType::Flv << QByteArray() << true;
	QTest::newRow("mkv header only") << FileType::Mkv << mkv.left(mkv.indexOf("\x1f\x43\xb6\x75")) << true;
	QTest::newRow("hls without segments") << FileType::Hls << QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n") << true;
}

void TestTakeRecovery::takesWithoutVideoAreRemoved()
{
	QFETCH(FileType, type);
	QFETCH(QByteArray, contents);
	QFETCH(bool, present);
	const QString working = makeTake(QStringLiteral("Nothing"), type, QString());
	QVERIFY(!working.isEmpty());
	if (present)
		QVERIFY(writeFile(workingFileOf(working, QStringLiteral("Nothing"), type), contents));

	QVERIFY(recoverTakes({out->path()}).isEmpty());
	QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(QLatin1Char(' '))));
	QVERIFY(entriesOf(out->path()).isEmpty());
}

void TestTakeRecovery::staleMarkersAndAbandonedFoldersGo()
{
	const QDir folder(out->path());
	const QString staleMarker = lockMarkerPath(folder.filePath(QStringLiteral("Gone.mkv")));
	const QString liveMarker = lockMarkerPath(folder.filePath(QStringLiteral("Alive.mkv")));
	QVERIFY(leaveStaleMarker(staleMarker));
	QProcess holder;
	QVERIFY(startLockHolder(holder, liveMarker));
	// Empty working folders: an old one nobody will use again, and one a
	// clip made a moment ago and is about to write its manifest into.
	QVERIFY(folder.mkdir(QStringLiteral(".tandrel-abc123")));
	QVERIFY(ageFolder(folder.filePath(QStringLiteral(".tandrel-abc123")), 120));
	QVERIFY(folder.mkdir(QStringLiteral(".tandrel-new456")));
	// A working folder with content but no manifest (an older version's):
	// the user's to deal with.
	QVERIFY(folder.mkdir(QStringLiteral(".tandrel-old789")));
	QVERIFY(writeFile(folder.filePath(QStringLiteral(".tandrel-old789/Old.mkv")), "old"));
	QVERIFY(ageFolder(folder.filePath(QStringLiteral(".tandrel-old789")), 120));
	// Not working folders at all.
	QVERIFY(folder.mkdir(QStringLiteral(".tandrel-longer-name")));
	QVERIFY(ageFolder(folder.filePath(QStringLiteral(".tandrel-longer-name")), 120));
	QVERIFY(writeFile(folder.filePath(QStringLiteral("Keep.mkv")), "user"));

	QVERIFY(recoverTakes({out->path()}).isEmpty());
	QCOMPARE(entriesOf(out->path()),
		 (QStringList{QStringLiteral(".tandrel-longer-name"), QStringLiteral(".tandrel-new456"),
			      QStringLiteral(".tandrel-old789"), QStringLiteral("Alive.mkv.tandrel.lock"),
			      QStringLiteral("Keep.mkv")}));
	QCOMPARE(contentsOf(folder.filePath(QStringLiteral(".tandrel-old789/Old.mkv"))), QByteArray("old"));
	holder.kill();
	QVERIFY(holder.waitForFinished(10000));
}

void TestTakeRecovery::aManifestNamingAnotherFolderMovesNothing()
{
	QTemporaryDir elsewhere;
	const QString working =
		makeTake(QStringLiteral("Stray"), FileType::Mkv, media.path(QStringLiteral("take.mkv")));
	TakeManifest take;
	QVERIFY(readTakeManifest(working, &take));
	take.finalPath = elsewhere.filePath(QStringLiteral("Stray.mkv"));
	QVERIFY(writeTakeManifest(working, take));

	QVERIFY(recoverTakes({out->path()}).isEmpty());
	QVERIFY(entriesOf(elsewhere.path()).isEmpty());
	QVERIFY(QFileInfo::exists(workingFileOf(working, QStringLiteral("Stray"), FileType::Mkv)));
}

void TestTakeRecovery::everyFolderIsScannedOnce()
{
	QTemporaryDir second;
	const QString working = makeTake(QStringLiteral("Once"), FileType::Mkv, media.path(QStringLiteral("take.mkv")));
	QVERIFY(!working.isEmpty());
	const QString link = QDir(second.path()).filePath(QStringLiteral("link"));
	QVERIFY(QFile::link(out->path(), link));

	const TakeRecoveryReport report =
		recoverTakes({out->path(), link, out->path() + QStringLiteral("/"), QString(),
			      QStringLiteral("relative"), second.filePath(QStringLiteral("missing"))});
	QCOMPARE(report.recovered.size(), size_t(1));
	QVERIFY(report.unrecovered.empty());
}

void TestTakeRecovery::statusLineAndLogLines_data()
{
	QTest::addColumn<int>("recovered");
	QTest::addColumn<int>("unrecovered");
	QTest::addColumn<QString>("status");
	QTest::newRow("nothing") << 0 << 0 << QString();
	QTest::newRow("one") << 1 << 0 << QStringLiteral("1 recording recovered after an unexpected exit.");
	QTest::newRow("three") << 3 << 0 << QStringLiteral("3 recordings recovered after an unexpected exit.");
	QTest::newRow("one and one") << 1 << 1
				     << QStringLiteral("1 recording recovered after an unexpected exit. 1 could not "
						       "be recovered; see the log.");
	QTest::newRow("none of two") << 0 << 2
				     << QStringLiteral("0 recordings recovered after an unexpected exit. 2 could not "
						       "be recovered; see the log.");
}

void TestTakeRecovery::statusLineAndLogLines()
{
	QFETCH(int, recovered);
	QFETCH(int, unrecovered);
	QFETCH(QString, status);
	TakeRecoveryReport report;
	for (int i = 0; i < recovered; i++)
		report.recovered.push_back(
			{QStringLiteral("Scene %1").arg(i), QStringLiteral("/rec/Scene %1.mkv").arg(i)});
	for (int i = 0; i < unrecovered; i++)
		report.unrecovered.push_back(
			{QStringLiteral("Cam %1").arg(i), QStringLiteral("/rec/.tandrel-abcdef/Cam %1.mp4").arg(i)});
	QCOMPARE(takeRecoveryStatusLine(report), status);

	logged.clear();
	base_set_log_handler(captureLog, nullptr);
	logTakeRecovery(report);
	base_set_log_handler(nullptr, nullptr);
	QStringList expected;
	for (int i = 0; i < recovered; i++)
		expected.append(QStringLiteral("[Tandrel] Recovered /rec/Scene %1.mkv").arg(i));
	for (int i = 0; i < unrecovered; i++)
		expected.append(QStringLiteral("[Tandrel] Cam %1: Could not be recovered. Check the working file at "
					       "/rec/.tandrel-abcdef/Cam %1.mp4")
					.arg(i));
	QCOMPARE(logged, expected);
}

void TestTakeRecovery::theTaskReportsOnItsOwnThread()
{
	QVERIFY(!makeTake(QStringLiteral("Async"), FileType::Mkv, media.path(QStringLiteral("take.mkv"))).isEmpty());
	QObject owner;
	bool called = false;
	QThread *calledOn = nullptr;
	TakeRecoveryReport received;
	QPointer<TakeRecoveryTask> task = new TakeRecoveryTask(
		{out->path()},
		[&](const TakeRecoveryReport &report) {
			called = true;
			calledOn = QThread::currentThread();
			received = report;
		},
		&owner);
	QTRY_VERIFY(called);
	QCOMPARE(calledOn, QThread::currentThread());
	QCOMPARE(received.recovered.size(), size_t(1));
	// It goes once it has reported.
	QTRY_VERIFY(task.isNull());

	// An owner that goes first takes the task with it; nothing is called.
	QVERIFY(!makeTake(QStringLiteral("Late"), FileType::Mkv, media.path(QStringLiteral("take.mkv"))).isEmpty());
	called = false;
	{
		QObject shortLived;
		new TakeRecoveryTask({out->path()}, [&](const TakeRecoveryReport &) { called = true; }, &shortLived);
	}
	QTest::qWait(200);
	QVERIFY(!called);
	QVERIFY(QFileInfo::exists(finalPath(QStringLiteral("Late"), FileType::Mkv)));
}

QTEST_GUILESS_MAIN(TestTakeRecovery)
#include "test-take-recovery.moc"
