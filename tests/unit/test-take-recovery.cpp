// SPDX-License-Identifier: GPL-2.0-or-later
// Recovery of takes left by an OBS that ended before its clips did: fixture
// working folders holding real media files made by ffmpeg, manifests, and
// lock markers held by a live process or left by one that was killed.
#include "files/naming-pattern.hpp"
#include "files/path-reservation.hpp"
#include "files/start-timecode.hpp"
#include "files/take-manifest.hpp"
#include "files/take-media.hpp"
#include "files/take-recovery.hpp"

#include <util/base.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool ageFolder(const QString &path, int seconds, int flags = 0)
{
	const timespec when = {time(nullptr) - seconds, 0};
	const timespec times[2] = {when, when};
	return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, flags) == 0;
}

bool startLockHolder(QProcess &holder, const QString &markerPath)
{
	holder.start(QStringLiteral(TANDREL_LOCK_HOLDER), {markerPath});
	return holder.waitForStarted() && holder.waitForReadyRead(10000) &&
	       holder.readAllStandardOutput().trimmed() == "locked";
}

// A marker as a killed OBS leaves it: written by a process that is gone.
// The recovery run by tandrel-recovery-runner, behind `prefix` (setpriv,
// strace) when one is given: the lines it printed, and whether it ended by
// itself.
QStringList runRecovery(const QStringList &prefix, const QStringList &arguments, bool *exited = nullptr)
{
	QStringList command = prefix;
	command << QStringLiteral(TANDREL_RECOVERY_RUNNER) << arguments;
	QProcess runner;
	runner.start(command.first(), command.mid(1));
	if (!runner.waitForFinished(60000))
		return {QStringLiteral("did not finish")};
	if (exited)
		*exited = runner.exitStatus() == QProcess::NormalExit && runner.exitCode() == 0;
	return QString::fromUtf8(runner.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList linesOf(const QStringList &lines, const QString &kind)
{
	QStringList found;
	for (const QString &line : lines) {
		if (line.startsWith(kind + QLatin1Char('\t')))
			found.append(line);
	}
	return found;
}

bool setOwner(const QString &path, uid_t user, gid_t group)
{
	return lchown(QFile::encodeName(path).constData(), user, group) == 0;
}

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
	void aTimecodeCopyCutShortGoes_data();
	void aTimecodeCopyCutShortGoes();
	void aTakenNameGetsTheNextFreeOne();
	void aTakeMovedBeforeItsManifestSaidSoIsKept();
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
	void leftTakesAreToldFromCrashes_data();
	void leftTakesAreToldFromCrashes();
	void theTaskReportsOnItsOwnThread();
	void aTaskOnADiskThatHangsIsDestroyedInTime();
	void unreadableTakesStayAsTheyAre_data();
	void unreadableTakesStayAsTheyAre();
	void anInterruptedHlsMoveIsFinished_data();
	void anInterruptedHlsMoveIsFinished();
	void untrustedWorkingFoldersMoveNothing_data();
	void untrustedWorkingFoldersMoveNothing();
	void anOutcomeIsWrittenOnAFullDisk();
	void theKernelsLockDecidesNotThePid();
	void withoutWorkingLocksNothingIsTakenOver_data();
	void withoutWorkingLocksNothingIsTakenOver();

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
	// The take's files as they were made: every one still there, with its
	// contents, in the working folder or at the final name.
	bool takeIsWhole(const QString &working, const QString &baseName, FileType type, const QString &source) const;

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
	// Enough segments for a move to be cut short at many places.
	QVERIFY(QDir(media.folder.path()).mkdir(QStringLiteral("hls-long")));
	QVERIFY(media.make(QStringLiteral("hls-long/index.m3u8"),
			   {QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("hls"),
			    QStringLiteral("-hls_time"), QStringLiteral("0.1"), QStringLiteral("-hls_playlist_type"),
			    QStringLiteral("vod")}));
	QVERIFY(entriesOf(media.path(QStringLiteral("hls-long"))).size() >= 8);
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

bool TestTakeRecovery::takeIsWhole(const QString &working, const QString &baseName, FileType type,
				   const QString &source) const
{
	const QString saved = finalPath(baseName, type);
	if (type != FileType::Hls) {
		const QString file = workingFileOf(working, baseName, type);
		return contentsOf(QFileInfo::exists(saved) ? saved : file) == contentsOf(source);
	}
	for (const QString &name : entriesOf(source)) {
		const QString there = QDir(working).filePath(name);
		const QString moved = QDir(saved).filePath(name);
		const QByteArray expected = contentsOf(QDir(source).filePath(name));
		// The playlist gains its end mark when it had none.
		if (contentsOf(QFileInfo::exists(moved) ? moved : there) != expected)
			return false;
	}
	return true;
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

	// Only an open take is noted as left at an exit; a when this version
	// does not know tells nothing.
	QVERIFY(!markTakeLeftAt(QDir(out->path()).filePath(QStringLiteral("missing")), TakeLeftAt::Exit));
	for (const TakeOutcome outcome : {TakeOutcome::Saved, TakeOutcome::NeedsAttention, TakeOutcome::Discarded}) {
		written.outcome = outcome;
		QVERIFY(writeTakeManifest(out->path(), written));
		const QByteArray before = contentsOf(takeManifestPath(out->path()));
		QVERIFY(!markTakeLeftAt(out->path(), TakeLeftAt::Exit));
		QCOMPARE(contentsOf(takeManifestPath(out->path())), before);
	}
	QVERIFY(writeFile(takeManifestPath(out->path()),
			  R"({"final_path": "/x/y.mkv", "file_type": 0, "left_unfinished_at": "reboot"})"));
	QVERIFY(readTakeManifest(out->path(), &read));
	QCOMPARE(read.leftAt, TakeLeftAt::Nowhere);
	QCOMPARE(read.outcome, TakeOutcome::Open);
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

// OBS killed while it copied a fragmented file with its timecode: the copy
// lies half written beside the working file, which is whole. The take is
// recovered from the working file and the copy goes; a link of the copy's
// name is no copy, and what it leads to stays.
void TestTakeRecovery::aTimecodeCopyCutShortGoes_data()
{
	QTest::addColumn<FileType>("type");
	QTest::addColumn<TakeOutcome>("outcome");
	QTest::addColumn<bool>("link");
	QTest::newRow("fragmented MP4, open") << FileType::FragmentedMp4 << TakeOutcome::Open << false;
	QTest::newRow("fragmented MOV, open") << FileType::FragmentedMov << TakeOutcome::Open << false;
	// Killed after the move and the manifest's "saved", before the clean-up.
	QTest::newRow("saved, not cleaned up") << FileType::FragmentedMp4 << TakeOutcome::Saved << false;
	QTest::newRow("a link of its name") << FileType::FragmentedMp4 << TakeOutcome::Open << true;
}

void TestTakeRecovery::aTimecodeCopyCutShortGoes()
{
	QFETCH(FileType, type);
	QFETCH(TakeOutcome, outcome);
	QFETCH(bool, link);
	const QString base = QStringLiteral("Copied");
	const QString source = media.path(fixtureName(type));
	const QString working = makeTake(base, type, source, outcome);
	QVERIFY(!working.isEmpty());
	const QString workingFile = workingFileOf(working, base, type);
	if (outcome == TakeOutcome::Saved)
		QVERIFY(QFile::rename(workingFile, finalPath(base, type)));
	const QString copy = timecodeCopyPath(workingFile);
	QCOMPARE(QFileInfo(copy).path(), working);
	const QString users = QDir(out->path()).filePath(QStringLiteral("notes.txt"));
	if (link) {
		QVERIFY(writeFile(users, "the user's"));
		QVERIFY(QFile::link(users, copy));
	} else {
		const QByteArray whole = contentsOf(source);
		QVERIFY(writeFile(copy, whole.left(whole.size() / 2)));
	}

	const TakeRecoveryReport report = recoverTakes({out->path()});
	QVERIFY(report.unrecovered.empty());
	QCOMPARE(report.recovered.size(), size_t(outcome == TakeOutcome::Open ? 1 : 0));
	QCOMPARE(contentsOf(finalPath(base, type)), contentsOf(source));
	if (link) {
		QVERIFY(QFileInfo(copy).isSymLink());
		QCOMPARE(contentsOf(users), QByteArray("the user's"));
	} else {
		QVERIFY(!QFileInfo::exists(copy));
		QVERIFY(!QFileInfo::exists(working));
		QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(QLatin1Char(' '))));
	}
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

// OBS killed between a take's move to its name and the manifest's "saved"
// (the chaos soak's seed 1, take 1): the take is under its name and its
// working folder holds only the manifest. It is the take, recovered where it
// is; it was once removed as one that held no video, which it never was.
void TestTakeRecovery::aTakeMovedBeforeItsManifestSaidSoIsKept()
{
	const QString source = media.path(QStringLiteral("take.flv"));
	const QString working = makeTake(QStringLiteral("Moved"), FileType::Flv, source);
	QVERIFY(!working.isEmpty());
	const QString saved = finalPath(QStringLiteral("Moved"), FileType::Flv);
	QVERIFY(QFile::rename(workingFileOf(working, QStringLiteral("Moved"), FileType::Flv), saved));
	// Its writer wrote it during the take (the fixture was copied before).
	QFile movedFile(saved);
	QVERIFY(movedFile.open(QIODevice::ReadWrite));
	QVERIFY(movedFile.setFileTime(QDateTime::currentDateTimeUtc().addSecs(2), QFileDevice::FileModificationTime));
	movedFile.close();
	// A file older than the take at its name is not its: that one is left
	// alone and the empty take goes, as before.
	const QString older = makeTake(QStringLiteral("Older"), FileType::Flv, QString());
	QVERIFY(!older.isEmpty());
	QVERIFY(writeFile(finalPath(QStringLiteral("Older"), FileType::Flv), "the user's"));
	QFile olderFile(finalPath(QStringLiteral("Older"), FileType::Flv));
	QVERIFY(olderFile.open(QIODevice::ReadWrite));
	QVERIFY(olderFile.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
	olderFile.close();
	TakeManifest olderTake;
	QVERIFY(readTakeManifest(older, &olderTake));
	olderTake.startedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
	QVERIFY(writeTakeManifest(older, olderTake));

	const TakeRecoveryReport report = recoverTakes({out->path()});
	QCOMPARE(report.recovered.size(), size_t(1));
	QCOMPARE(report.recovered.front().path, saved);
	QCOMPARE(report.recovered.front().targetName, QStringLiteral("Target Moved"));
	QVERIFY(report.unrecovered.empty());
	QCOMPARE(contentsOf(saved), contentsOf(source));
	QCOMPARE(contentsOf(finalPath(QStringLiteral("Older"), FileType::Flv)), QByteArray("the user's"));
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
	// Partial timeline files: one a write cut short left long ago, one a
	// write may still be moving into place, and an old link of that name.
	QVERIFY(writeFile(folder.filePath(QStringLiteral(".tandrel-timeline-00aa.part")), "cut short"));
	QVERIFY(ageFolder(folder.filePath(QStringLiteral(".tandrel-timeline-00aa.part")), 3600));
	QVERIFY(writeFile(folder.filePath(QStringLiteral(".tandrel-timeline-00bb.part")), "being written"));
	QVERIFY(QFile::link(folder.filePath(QStringLiteral("Keep.mkv")),
			    folder.filePath(QStringLiteral(".tandrel-timeline-00cc.part"))));
	QVERIFY(ageFolder(folder.filePath(QStringLiteral(".tandrel-timeline-00cc.part")), 3600, AT_SYMLINK_NOFOLLOW));

	QVERIFY(recoverTakes({out->path()}).isEmpty());
	QCOMPARE(entriesOf(out->path()),
		 (QStringList{QStringLiteral(".tandrel-longer-name"), QStringLiteral(".tandrel-new456"),
			      QStringLiteral(".tandrel-old789"), QStringLiteral(".tandrel-timeline-00bb.part"),
			      QStringLiteral(".tandrel-timeline-00cc.part"), QStringLiteral("Alive.mkv.tandrel.lock"),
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
	QTest::addColumn<int>("unread");
	QTest::addColumn<QString>("status");
	QTest::newRow("nothing") << 0 << 0 << 0 << QString();
	QTest::newRow("one") << 1 << 0 << 0 << QStringLiteral("1 recording recovered after an unexpected exit.");
	QTest::newRow("three") << 3 << 0 << 0 << QStringLiteral("3 recordings recovered after an unexpected exit.");
	QTest::newRow("one and one") << 1 << 1 << 0
				     << QStringLiteral("1 recording recovered after an unexpected exit. 1 could not "
						       "be recovered; see the log.");
	QTest::newRow("none of two") << 0 << 2 << 0
				     << QStringLiteral("0 recordings recovered after an unexpected exit. 2 could not "
						       "be recovered; see the log.");
	QTest::newRow("one unread") << 0 << 0 << 1
				    << QStringLiteral(
					       "0 recordings recovered after an unexpected exit. 1 could not "
					       "be read (Input/output error 0) and stayed as it was; see the log.");
	QTest::newRow("all kinds") << 2 << 1 << 2
				   << QStringLiteral(
					      "2 recordings recovered after an unexpected exit. 1 could not be "
					      "recovered; see the log. 2 could not be read (Input/output error 0) "
					      "and stayed as it was; see the log.");
}

void TestTakeRecovery::statusLineAndLogLines()
{
	QFETCH(int, recovered);
	QFETCH(int, unrecovered);
	QFETCH(int, unread);
	QFETCH(QString, status);
	TakeRecoveryReport report;
	for (int i = 0; i < recovered; i++)
		report.recovered.push_back(
			{QStringLiteral("Scene %1").arg(i), QStringLiteral("/rec/Scene %1.mkv").arg(i), QString()});
	for (int i = 0; i < unrecovered; i++)
		report.unrecovered.push_back({QStringLiteral("Cam %1").arg(i),
					      QStringLiteral("/rec/.tandrel-abcdef/Cam %1.mp4").arg(i), QString()});
	for (int i = 0; i < unread; i++)
		report.unrecovered.push_back({QStringLiteral("Disk %1").arg(i),
					      QStringLiteral("/nas/.tandrel-ghijkl/Disk %1.mkv").arg(i),
					      QStringLiteral("Input/output error %1").arg(i)});
	report.leftAlone.push_back(
		{QStringLiteral("/rec/.tandrel-mnopqr"), QStringLiteral("it belongs to another user")});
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
	for (int i = 0; i < unread; i++)
		expected.append(QStringLiteral("[Tandrel] Disk %1: Could not be read (Input/output error %1); nothing "
					       "was changed. It is at /nas/.tandrel-ghijkl/Disk %1.mkv")
					.arg(i));
	expected.append(
		QStringLiteral("[Tandrel] Left the take in /rec/.tandrel-mnopqr as it is: it belongs to another user"));
	QCOMPARE(logged, expected);
}

void TestTakeRecovery::leftTakesAreToldFromCrashes_data()
{
	// Each take: "crash" (its OBS ended with it open), or "exit <run>" /
	// "switch <run>" (its OBS let go of it then, and noted so); "cut": a
	// standard MP4 without its index, which cannot be recovered.
	QTest::addColumn<QStringList>("takes");
	QTest::addColumn<QString>("status");
	QTest::newRow("a crash") << QStringList{QStringLiteral("crash"), QStringLiteral("crash")}
				 << QStringLiteral("2 recordings recovered after an unexpected exit.");
	QTest::newRow("one left at exit") << QStringList{QStringLiteral("exit 3")}
					  << QStringLiteral("1 recording of take 3 recovered, left unfinished "
							    "when OBS closed.");
	QTest::newRow("two left at exit")
		<< QStringList{QStringLiteral("exit 3"), QStringLiteral("exit 3")}
		<< QStringLiteral("2 recordings of take 3 recovered, left unfinished when OBS closed.");
	QTest::newRow("left at a profile switch")
		<< QStringList{QStringLiteral("switch 7"), QStringLiteral("switch 7")}
		<< QStringLiteral("2 recordings of take 7 recovered, left unfinished at a profile switch.");
	QTest::newRow("both kinds and two runs")
		<< QStringList{QStringLiteral("exit 4"), QStringLiteral("crash"), QStringLiteral("exit 3"),
			       QStringLiteral("switch 3"), QStringLiteral("exit 4")}
		<< QStringLiteral("1 recording recovered after an unexpected exit. 1 recording of take 3 recovered, "
				  "left unfinished when OBS closed. 1 recording of take 3 recovered, left unfinished "
				  "at a profile switch. 2 recordings of take 4 recovered, left unfinished when OBS "
				  "closed.");
	QTest::newRow("left at exit, not playable") << QStringList{QStringLiteral("exit 3 cut")}
						    << QStringLiteral("1 could not be recovered; see the log.");
	QTest::newRow("a crash's not playable beside one left at exit")
		<< QStringList{QStringLiteral("crash cut"), QStringLiteral("exit 3")}
		<< QStringLiteral("1 recording of take 3 recovered, left unfinished when OBS closed. 1 could not be "
				  "recovered; see the log.");
	QTest::newRow("a crash's not playable alone")
		<< QStringList{QStringLiteral("crash cut")}
		<< QStringLiteral("0 recordings recovered after an unexpected exit. 1 could not be recovered; see the "
				  "log.");
}

// Takes an exit or a profile switch left are noted in their manifests and
// reported as takes of their run; a crash's takes keep their words, and
// both kinds in one search are both told, on the status line and in the log.
void TestTakeRecovery::leftTakesAreToldFromCrashes()
{
	QFETCH(QStringList, takes);
	QFETCH(QString, status);
	const QByteArray whole = contentsOf(media.path(QStringLiteral("standard.mp4")));
	const QString withoutIndex = QDir(media.folder.path()).filePath(QStringLiteral("without-index.mp4"));
	QVERIFY(writeFile(withoutIndex, whole.left(boxOffset(whole, "moov"))));
	QMap<QString, QString> expectedLogEnd;
	int cut = 0;
	for (int i = 0; i < takes.size(); i++) {
		const QString base = QStringLiteral("Take%1").arg(i);
		const QStringList kind = takes[i].split(QLatin1Char(' '));
		const bool playable = kind.last() != QLatin1String("cut");
		const FileType type = playable ? FileType::Mkv : FileType::StandardMp4;
		const QString working =
			makeTake(base, type, playable ? media.path(QStringLiteral("take.mkv")) : withoutIndex);
		QVERIFY(!working.isEmpty());
		cut += playable ? 0 : 1;
		if (kind.first() == QLatin1String("crash")) {
			if (playable)
				expectedLogEnd.insert(finalPath(base, type), QString());
			continue;
		}
		TakeManifest take;
		QVERIFY(readTakeManifest(working, &take));
		take.runNumber = kind.at(1).toUInt();
		QVERIFY(writeTakeManifest(working, take));
		const bool atExit = kind.first() == QLatin1String("exit");
		QVERIFY(markTakeLeftAt(working, atExit ? TakeLeftAt::Exit : TakeLeftAt::ProfileSwitch));
		// Still open to an older version, which recovers it as after a
		// crash.
		const QJsonObject stored = QJsonDocument::fromJson(contentsOf(takeManifestPath(working))).object();
		QVERIFY(!stored.contains(QStringLiteral("outcome")));
		if (playable)
			expectedLogEnd.insert(finalPath(base, type),
					      QStringLiteral(" of take %1, left unfinished %2")
						      .arg(kind.at(1), atExit ? QStringLiteral("when OBS closed")
									      : QStringLiteral("at a profile switch")));
	}

	const TakeRecoveryReport report = recoverTakes({out->path()});
	QCOMPARE(report.recovered.size(), size_t(takes.size() - cut));
	QCOMPARE(report.unrecovered.size(), size_t(cut));
	QCOMPARE(leftovers().size(), cut);
	QCOMPARE(takeRecoveryStatusLine(report), status);
	logged.clear();
	base_set_log_handler(captureLog, nullptr);
	logTakeRecovery(report);
	base_set_log_handler(nullptr, nullptr);
	logged = logged.filter(QRegularExpression(QStringLiteral("^\\[Tandrel\\] Recovered ")));
	QStringList expected;
	for (auto entry = expectedLogEnd.cbegin(); entry != expectedLogEnd.cend(); ++entry)
		expected.append(QStringLiteral("[Tandrel] Recovered ") + entry.key() + entry.value());
	logged.sort();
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

namespace {

int threadCount()
{
	return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// An output folder on a network share whose server went away: the search
// waits in the kernel for an answer that does not come. The owner that goes
// (OBS closing) waits for it no longer than BoundedWorker's bound, and once
// the share is gone for good the search ends by itself and calls nothing.
void TestTakeRecovery::aTaskOnADiskThatHangsIsDestroyedInTime()
{
	const int threadsBefore = threadCount();
	if (unshare(CLONE_NEWNS) != 0)
		QSKIP("needs a mount namespace of its own (root, as in CI and scripts/in-env)");
	mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
	QTemporaryDir share;
	QProcess fileSystem;
	fileSystem.start(QStringLiteral(TANDREL_EIO_FS), {share.path(), QStringLiteral("--hang")});
	QVERIFY(fileSystem.waitForReadyRead(10000));
	QCOMPARE(fileSystem.readAllStandardOutput().trimmed(), QByteArray("mounted"));

	bool called = false;
	QElapsedTimer destroying;
	{
		QObject owner;
		new TakeRecoveryTask({share.path()}, [&called](const TakeRecoveryReport &) { called = true; }, &owner);
		// The search has reached the share, and waits there.
		QTest::qWait(300);
		QVERIFY(threadCount() > threadsBefore);
		QVERIFY(!called);
		destroying.start();
	}
	const qint64 destroyedAfter = destroying.elapsed();
	QVERIFY2(destroyedAfter >= BoundedWorker::destroyWaitMs - 50 &&
			 destroyedAfter < BoundedWorker::destroyWaitMs + 1000,
		 qPrintable(QString::number(destroyedAfter)));

	// The share's server ends: the kernel answers the search's wait with an
	// error, and the search's thread ends without a word to anyone.
	fileSystem.kill();
	QVERIFY(fileSystem.waitForFinished(10000));
	QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, 10000);
	umount2(QFile::encodeName(share.path()).constData(), MNT_DETACH);
	QCoreApplication::processEvents();
	QVERIFY(!called);
}

void TestTakeRecovery::unreadableTakesStayAsTheyAre_data()
{
	QTest::addColumn<FileType>("type");
	QTest::addColumn<QString>("fault");
	for (const FileType type : {FileType::Mkv, FileType::Hls}) {
		const QString name = type == FileType::Hls ? QStringLiteral("hls") : QStringLiteral("mkv");
		QTest::addRow("too many open files, %s", qPrintable(name)) << type << QStringLiteral("descriptors");
		QTest::addRow("no permission, %s", qPrintable(name)) << type << QStringLiteral("permission");
		QTest::addRow("read error, %s", qPrintable(name)) << type << QStringLiteral("eio");
	}
}

// A take that could not be read is neither removed nor changed, and is
// reported with the system's reason; once it can be read it is recovered.
void TestTakeRecovery::unreadableTakesStayAsTheyAre()
{
	QFETCH(FileType, type);
	QFETCH(QString, fault);
	const QString base = QStringLiteral("Unread");
	const QString source = media.path(fixtureName(type));

	if (fault == QLatin1String("descriptors")) {
		// Every number of free descriptors from none up: wherever the
		// recovery runs out, nothing of the take is lost, and where the
		// take itself could not be opened that is what it reports.
		bool reportedReason = false;
		QStringList all;
		for (int free = 0; free <= 5; free++) {
			init();
			const QString working = makeTake(base, type, source);
			QVERIFY(!working.isEmpty());
			// No marker to take over: the fewest descriptors the search
			// needs before it opens the take.
			QVERIFY(QFile::remove(lockMarkerPath(finalPath(base, type))));
			bool exited = false;
			const QStringList lines = runRecovery(
				{}, {QStringLiteral("--free-descriptors"), QString::number(free), out->path()},
				&exited);
			QVERIFY2(exited, qPrintable(lines.join(QLatin1Char('\n'))));
			all += lines;
			QVERIFY2(takeIsWhole(working, base, type, source), qPrintable(QString::number(free)));
			const QStringList unread = linesOf(lines, QStringLiteral("unrecovered"));
			if (linesOf(lines, QStringLiteral("recovered")).isEmpty()) {
				TakeManifest still;
				QVERIFY(readTakeManifest(working, &still));
				QCOMPARE(still.outcome, TakeOutcome::Open);
			}
			for (const QString &line : unread) {
				QVERIFY2(line.endsWith(QStringLiteral("\tToo many open files")), qPrintable(line));
				reportedReason = true;
			}
			// With enough of them, saved under its name.
			if (free == 5)
				QCOMPARE(linesOf(lines, QStringLiteral("recovered")).size(), 1);
		}
		QVERIFY2(reportedReason, qPrintable(all.join(QLatin1Char('\n'))));
	} else if (fault == QLatin1String("eio")) {
		if (unshare(CLONE_NEWNS) != 0)
			QSKIP("needs a mount namespace of its own (root, as in CI and scripts/in-env)");
		mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
		const QString working = makeTake(base, type, source);
		QVERIFY(!working.isEmpty());
		// The take's file (an HLS take's playlist) on a disk that fails
		// every read: a file of a FUSE file system that answers EIO,
		// mounted over it.
		QTemporaryDir disk;
		QProcess fileSystem;
		fileSystem.start(QStringLiteral(TANDREL_EIO_FS), {disk.path()});
		QVERIFY(fileSystem.waitForReadyRead(10000));
		QCOMPARE(fileSystem.readAllStandardOutput().trimmed(), QByteArray("mounted"));
		const QString failing = type == FileType::Hls ? QDir(working).filePath(QStringLiteral("index.m3u8"))
							      : workingFileOf(working, base, type);
		const QByteArray failingPath = QFile::encodeName(failing);
		QVERIFY(mount(QFile::encodeName(disk.filePath(QStringLiteral("take"))).constData(),
			      failingPath.constData(), nullptr, MS_BIND, nullptr) == 0);
		const TakeRecoveryReport report = recoverTakes({out->path()});
		umount2(failingPath.constData(), MNT_DETACH);
		umount2(QFile::encodeName(disk.path()).constData(), MNT_DETACH);
		if (!fileSystem.waitForFinished(10000))
			fileSystem.kill();
		QVERIFY(report.recovered.empty());
		QCOMPARE(report.unrecovered.size(), size_t(1));
		QCOMPARE(report.unrecovered.front().readError, QStringLiteral("Input/output error"));
		QCOMPARE(report.unrecovered.front().path,
			 type == FileType::Hls ? working : workingFileOf(working, base, type));
		QVERIFY2(takeRecoveryStatusLine(report).contains(
				 QStringLiteral("1 could not be read (Input/output error) and stayed as it was")),
			 qPrintable(takeRecoveryStatusLine(report)));
		QVERIFY(takeIsWhole(working, base, type, source));
		TakeManifest still;
		QVERIFY(readTakeManifest(working, &still));
		QCOMPARE(still.outcome, TakeOutcome::Open);
		const TakeRecoveryReport again = recoverTakes({out->path()});
		QCOMPARE(again.recovered.size(), size_t(1));
	} else {
		const QString working = makeTake(base, type, source);
		QVERIFY(!working.isEmpty());
		// The take's OBS ran as root; the recovery runs as nobody, who
		// may use the folders but not read what the writer wrote.
		constexpr uid_t nobody = 65534;
		QVERIFY(QFile::remove(lockMarkerPath(finalPath(base, type))));
		QVERIFY(setOwner(out->path(), nobody, nobody));
		QVERIFY(setOwner(working, nobody, nobody));
		QVERIFY(setOwner(takeManifestPath(working), nobody, nobody));
		for (const QString &name : entriesOf(working)) {
			if (!name.endsWith(QStringLiteral(".json")))
				QVERIFY(QFile::setPermissions(QDir(working).filePath(name),
							      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
		}
		const QStringList lines =
			runRecovery({QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
				     QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")},
				    {out->path()});
		const QStringList unread = linesOf(lines, QStringLiteral("unrecovered"));
		QCOMPARE(unread.size(), 1);
		QVERIFY2(unread.first().endsWith(QStringLiteral("\tPermission denied")), qPrintable(unread.first()));
		QVERIFY2(unread.first().contains(QStringLiteral("\t") + working), qPrintable(unread.first()));
		QVERIFY(!linesOf(lines, QStringLiteral("log")).filter(QStringLiteral("Permission denied")).isEmpty());
		QVERIFY(linesOf(lines, QStringLiteral("recovered")).isEmpty());
		QVERIFY(takeIsWhole(working, base, type, source));
		QVERIFY(!QFileInfo::exists(finalPath(base, type)));
		for (const QString &path : {out->path(), working, takeManifestPath(working)})
			QVERIFY(setOwner(path, 0, 0));
		// Readable again: saved under its name.
		const TakeRecoveryReport report = recoverTakes({out->path()});
		QCOMPARE(report.recovered.size(), size_t(1));
		QVERIFY(report.unrecovered.empty());
	}
	QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(QLatin1Char(' '))));
}

void TestTakeRecovery::anInterruptedHlsMoveIsFinished_data()
{
	// The recovery's process is killed as it makes its n-th rename of an
	// entry: after none, one, some, or all but one of them.
	QTest::addColumn<int>("killedAt");
	const int entries = int(entriesOf(media.path(QStringLiteral("hls-long"))).size());
	for (const int at : {1, 2, entries / 2, entries})
		QTest::addRow("at rename %d of %d", at, entries) << at;
}

void TestTakeRecovery::anInterruptedHlsMoveIsFinished()
{
	QFETCH(int, killedAt);
	const QString source = media.path(QStringLiteral("hls-long"));
	const QString working = makeTake(QStringLiteral("Long"), FileType::Hls, source);
	QVERIFY(!working.isEmpty());

	bool exited = true;
	const QStringList killed = runRecovery({QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-qq"),
						QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
						QStringLiteral("trace=renameat2"), QStringLiteral("-e"),
						QStringLiteral("inject=renameat2:signal=KILL:when=%1").arg(killedAt)},
					       {out->path()}, &exited);
	QVERIFY2(!exited, qPrintable(killed.join(QLatin1Char('\n'))));
	// Cut short: the take lies across the two folders, and the manifest
	// that says so is still in the working folder.
	const QString saved = finalPath(QStringLiteral("Long"), FileType::Hls);
	QVERIFY(QFileInfo(saved).isDir());
	QCOMPARE(int(entriesOf(saved).size()), killedAt - 1);
	TakeManifest half;
	QVERIFY(readTakeManifest(working, &half));
	QCOMPARE(half.movingTo, saved);
	QVERIFY(takeIsWhole(working, QStringLiteral("Long"), FileType::Hls, source));

	const TakeRecoveryReport report = recoverTakes({out->path()});
	QCOMPARE(report.recovered.size(), size_t(1));
	QCOMPARE(report.recovered.front().path, saved + QStringLiteral("/index.m3u8"));
	QCOMPARE(entriesOf(saved), entriesOf(source));
	for (const QString &name : entriesOf(source))
		QCOMPARE(contentsOf(QDir(saved).filePath(name)), contentsOf(QDir(source).filePath(name)));
	QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(QLatin1Char(' '))));
}

void TestTakeRecovery::untrustedWorkingFoldersMoveNothing_data()
{
	QTest::addColumn<QString>("change");
	QTest::addColumn<QString>("reason");
	const QString otherFolder = QStringLiteral("its manifest names a file in another folder");
	const QString badName = QStringLiteral("its manifest names a file a recording would not be named");
	// A planted working folder: its manifest names a name that is taken,
	// so that the next free one would be made from the base name.
	QTest::newRow("absolute base name") << "absolute base" << badName;
	QTest::newRow("base name with ..") << "dotdot base" << badName;
	QTest::newRow("base name ..") << ".." << badName;
	QTest::newRow("final name not of its base name") << "other final" << badName;
	QTest::newRow("final path in another folder") << "other folder" << otherFolder;
	QTest::newRow("hls moving to another folder")
		<< "moving elsewhere"
		<< QStringLiteral("its manifest moves it to a folder a recording would not be named");
	QTest::newRow("another user's working folder") << "owner" << QStringLiteral("it belongs to another user");
	QTest::newRow("playlist is a link") << "playlist link" << QString();
}

void TestTakeRecovery::untrustedWorkingFoldersMoveNothing()
{
	QFETCH(QString, change);
	QFETCH(QString, reason);
	QTemporaryDir elsewhere;
	const bool hls = change == QLatin1String("moving elsewhere") || change == QLatin1String("playlist link");
	const FileType type = hls ? FileType::Hls : FileType::Mkv;
	const QString source = media.path(fixtureName(type));
	const QString working = makeTake(QStringLiteral("Stray"), type, source);
	QVERIFY(!working.isEmpty());
	TakeManifest take;
	QVERIFY(readTakeManifest(working, &take));
	QVERIFY(writeFile(take.finalPath, "the user's"));
	const QString victim = elsewhere.filePath(QStringLiteral("victim.m3u8"));
	if (change == QLatin1String("absolute base"))
		take.baseName = elsewhere.filePath(QStringLiteral("Stray"));
	else if (change == QLatin1String("dotdot base"))
		take.baseName =
			QStringLiteral("../") + QFileInfo(elsewhere.path()).fileName() + QStringLiteral("/Stray");
	else if (change == QLatin1String(".."))
		take.baseName = QStringLiteral("..");
	else if (change == QLatin1String("other final"))
		take.finalPath = finalPath(QStringLiteral("Other"), type);
	else if (change == QLatin1String("other folder"))
		take.finalPath = elsewhere.filePath(QStringLiteral("Stray.mkv"));
	else if (change == QLatin1String("moving elsewhere"))
		take.movingTo = elsewhere.filePath(QStringLiteral("Stray.hls"));
	else if (change == QLatin1String("owner"))
		QVERIFY(setOwner(working, 65534, 65534));
	if (change == QLatin1String("playlist link")) {
		// Through a link the end mark would be written into another
		// file; the playlist is not followed, and the take not read.
		QByteArray text = contentsOf(QDir(source).filePath(QStringLiteral("index.m3u8")));
		text.replace("#EXT-X-ENDLIST\n", "");
		QVERIFY(writeFile(victim, text));
		const QString playlist = QDir(working).filePath(QStringLiteral("index.m3u8"));
		QVERIFY(QFile::remove(playlist));
		QVERIFY(QFile::link(victim, playlist));
	}
	QVERIFY(writeTakeManifest(working, take));
	const QStringList before = entriesOf(working);

	const TakeRecoveryReport report = recoverTakes({out->path()});
	QVERIFY(report.recovered.empty());
	if (reason.isEmpty()) {
		QCOMPARE(report.unrecovered.size(), size_t(1));
		QVERIFY(!report.unrecovered.front().readError.isEmpty());
		QCOMPARE(contentsOf(victim).contains("#EXT-X-ENDLIST"), false);
	} else {
		QVERIFY(report.unrecovered.empty());
		QCOMPARE(report.leftAlone.size(), size_t(1));
		QCOMPARE(report.leftAlone.front().workingFolder, working);
		QCOMPARE(report.leftAlone.front().reason, reason);
	}
	QCOMPARE(entriesOf(working), before);
	QCOMPARE(contentsOf(finalPath(QStringLiteral("Stray"), type)), QByteArray("the user's"));
	QCOMPARE(entriesOf(elsewhere.path()),
		 change == QLatin1String("playlist link") ? QStringList{QStringLiteral("victim.m3u8")} : QStringList());
	QCOMPARE(entriesOf(out->path()),
		 (QStringList{QFileInfo(working).fileName(), QStringLiteral("Stray") + fileExtension(type)}));
	if (change == QLatin1String("owner"))
		QVERIFY(setOwner(working, 0, 0));
}

// A take cut short by a full disk is marked as needing attention on that
// same full disk: the mark must not need new room, or the next load would
// save the truncated take as recovered.
void TestTakeRecovery::anOutcomeIsWrittenOnAFullDisk()
{
	if (unshare(CLONE_NEWNS) != 0)
		QSKIP("needs a mount namespace of its own (root, as in CI and scripts/in-env)");
	mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
	QVERIFY(mount("tandrel-test", QFile::encodeName(out->path()).constData(), "tmpfs", 0, "size=256k") == 0);
	const QString base = QStringLiteral("Filled");
	const QString working = makeTake(base, FileType::Mkv, media.path(QStringLiteral("take.mkv")));
	QVERIFY(!working.isEmpty());
	const qint64 manifestSize = QFileInfo(takeManifestPath(working)).size();
	// The writer fills what is left.
	QFile filler(QDir(out->path()).filePath(QStringLiteral("filler")));
	QVERIFY(filler.open(QIODevice::WriteOnly));
	const QByteArray block(4096, 'x');
	while (filler.write(block) == block.size() && filler.flush()) {
	}
	filler.close();
	// No room for a manifest written anew.
	QSaveFile anew(QDir(out->path()).filePath(QStringLiteral("anew")));
	QVERIFY(anew.open(QIODevice::WriteOnly));
	anew.write(QByteArray(manifestSize, ' '));
	QVERIFY(!anew.commit());

	TakeManifest take;
	QVERIFY(readTakeManifest(working, &take));
	take.outcome = TakeOutcome::NeedsAttention;
	QVERIFY(writeTakeManifest(working, take));
	TakeManifest marked;
	QVERIFY(readTakeManifest(working, &marked));
	QCOMPARE(marked.outcome, TakeOutcome::NeedsAttention);
	QCOMPARE(QFileInfo(takeManifestPath(working)).size(), manifestSize);

	// The next load leaves it for the user, and says so in the log.
	const TakeRecoveryReport report = recoverTakes({out->path()});
	QVERIFY(report.isEmpty());
	QCOMPARE(report.leftAlone.size(), size_t(1));
	QCOMPARE(report.leftAlone.front().reason, QStringLiteral("the user was told to check it"));
	QVERIFY(QFileInfo::exists(workingFileOf(working, base, FileType::Mkv)));
	umount2(QFile::encodeName(out->path()).constData(), MNT_DETACH);
}

// A sandboxed OBS gets the same small process id at every start: the
// marker of the one that crashed names a live process, often the new OBS
// itself. Only the kernel's lock says whether the take's OBS still runs.
void TestTakeRecovery::theKernelsLockDecidesNotThePid()
{
	const QString base = QStringLiteral("Sandboxed");
	const QString working = makeTake(base, FileType::Mkv, media.path(QStringLiteral("take.mkv")));
	QVERIFY(!working.isEmpty());
	const QString marker = lockMarkerPath(finalPath(base, FileType::Mkv));
	// Its OBS ran in a PID namespace of its own, not as its first
	// process; it holds the take.
	QProcess holder;
	holder.start(QStringLiteral("unshare"),
		     {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--kill-child"),
		      QStringLiteral("sh"), QStringLiteral("-c"),
		      // Input that stays open until the
		      // namespace ends, so that the holder
		      // ends only by the kill.
		      QStringLiteral("sleep infinity | \"$0\" \"$1\"; true"), QStringLiteral(TANDREL_LOCK_HOLDER),
		      marker});
	QVERIFY(holder.waitForStarted() && holder.waitForReadyRead(10000));
	QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("locked"));
	const qint64 heldBy = contentsOf(marker).split('\n').first().toLongLong();
	QVERIFY2(heldBy > 0 && heldBy < 10, qPrintable(QString::number(heldBy)));
	const QStringList whileHeld = runRecovery({}, {out->path()});
	QCOMPARE(linesOf(whileHeld, QStringLiteral("left")),
		 QStringList{QStringLiteral("left\t%1\ta running OBS holds its lock marker\t").arg(working)});

	// Killed mid-take; the next OBS starts in a new namespace with the
	// same process id, which the marker names.
	holder.kill();
	QVERIFY(holder.waitForFinished(10000));
	QCOMPARE(contentsOf(marker).split('\n').first().toLongLong(), heldBy);
	const QStringList next = runRecovery({QStringLiteral("unshare"), QStringLiteral("--pid"),
					      QStringLiteral("--fork"), QStringLiteral("sh"), QStringLiteral("-c"),
					      QStringLiteral("echo pid $$ > /dev/null; \"$0\" \"$1\"; true")},
					     {out->path()});
	QCOMPARE(linesOf(next, QStringLiteral("recovered")),
		 QStringList{QStringLiteral("recovered\tTarget Sandboxed\t%1\t").arg(finalPath(base, FileType::Mkv))});
	QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(QLatin1Char(' '))));

	// The same in this process: a marker that names this very process but
	// that nobody holds is taken over.
	const QString again = makeTake(base, FileType::Mkv, media.path(QStringLiteral("take.mkv")));
	QVERIFY(!again.isEmpty());
	QVERIFY(writeFile(marker, QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
					  QCoreApplication::applicationName().toUtf8() + "\n\n"));
	const TakeRecoveryReport report = recoverTakes({out->path()});
	QCOMPARE(report.recovered.size(), size_t(1));
}

void TestTakeRecovery::withoutWorkingLocksNothingIsTakenOver_data()
{
	// bindfs forwarding every lock as its own process's takes any lock and
	// keeps nobody out; plain bindfs keeps locks in the kernel, which work.
	QTest::addColumn<bool>("forwarding");
	QTest::newRow("bindfs forwarding locks") << true;
	QTest::newRow("bindfs") << false;
}

void TestTakeRecovery::withoutWorkingLocksNothingIsTakenOver()
{
	QFETCH(bool, forwarding);
	// bindfs mounts in this process's own mount namespace, which ends with
	// it.
	if (unshare(CLONE_NEWNS) != 0)
		QSKIP("needs a mount namespace of its own (root, as in CI and scripts/in-env)");
	mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
	const QString base = QStringLiteral("Shared");
	const QString working = makeTake(base, FileType::Mkv, media.path(QStringLiteral("take.mkv")));
	QVERIFY(!working.isEmpty());
	QTemporaryDir view;
	// Its OBS recorded through the same view.
	TakeManifest take;
	QVERIFY(readTakeManifest(working, &take));
	take.finalPath = QDir(view.path()).filePath(QFileInfo(take.finalPath).fileName());
	QVERIFY(writeTakeManifest(working, take));
	QStringList arguments = {out->path(), view.path()};
	if (forwarding)
		arguments = QStringList{QStringLiteral("--multithreaded"), QStringLiteral("--enable-lock-forwarding")} +
			    arguments;
	QVERIFY(QProcess::execute(QStringLiteral("bindfs"), arguments) == 0);
	const QString viewed = QDir(view.path()).filePath(QFileInfo(working).fileName());

	const TakeRecoveryReport report = recoverTakes({view.path()});
	PathReservation first;
	first.setName(view.path(), QStringLiteral("Next"), QStringLiteral(".mkv"));
	PathReservation second;
	second.setName(view.path(), QStringLiteral("Next"), QStringLiteral(".mkv"));
	const bool reserved = first.reserveUniquePath() && second.reserveUniquePath();
	const QString secondName = QFileInfo(second.finalPath()).fileName();
	first.release();
	second.release();
	QProcess::execute(QStringLiteral("umount"), {view.path()});

	// Two clips never share a name, locks or not.
	QVERIFY(reserved);
	QCOMPARE(secondName, QStringLiteral("Next (2).mkv"));
	if (forwarding) {
		// The killed OBS's marker is there: whether it still runs cannot
		// be told, so its take stays, and the log says why.
		QVERIFY(report.recovered.empty());
		QCOMPARE(report.leftAlone.size(), size_t(1));
		QCOMPARE(report.leftAlone.front().workingFolder, viewed);
		QCOMPARE(report.leftAlone.front().reason,
			 QStringLiteral("its folder's file system gives no working locks, so whether its OBS still "
					"runs cannot be told"));
		QVERIFY(QFileInfo::exists(workingFileOf(working, base, FileType::Mkv)));
		QVERIFY(QFileInfo::exists(lockMarkerPath(finalPath(base, FileType::Mkv))));
	} else {
		QVERIFY2(report.leftAlone.empty(),
			 qPrintable(report.leftAlone.empty() ? QString() : report.leftAlone.front().reason));
		QCOMPARE(report.recovered.size(), size_t(1));
		QVERIFY(QFileInfo::exists(finalPath(base, FileType::Mkv)));
	}
}

QTEST_GUILESS_MAIN(TestTakeRecovery)
#include "test-take-recovery.moc"
