// SPDX-License-Identifier: GPL-2.0-or-later
// The start timecode given to finished MP4 and MOV files: real files made by
// ffmpeg, edited, then read back by ffprobe as editors read them, decoded
// whole, and the files that cannot take one left exactly as they were. A
// fragmented file is copied with its new index: its packets must come out
// byte for byte, and a copy that fails must leave nothing behind.
#include "files/start-timecode.hpp"
#include "files/take-media.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>

namespace {

bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
	QProcess process;
	process.start(program, arguments);
	if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
		return false;
	if (output)
		*output = process.readAllStandardOutput();
	return true;
}

// Two seconds of 64 x 64 H.264 and AAC at `rate`; `inputs` are further
// inputs, `extra` arguments before the file name (chapters, fragmenting).
bool makeFile(const QString &path, const QString &rate, const QStringList &extra = {}, const QStringList &inputs = {})
{
	QStringList arguments = {
		QStringLiteral("-v"), QStringLiteral("error"),
		QStringLiteral("-f"), QStringLiteral("lavfi"),
		QStringLiteral("-i"), QStringLiteral("testsrc=size=64x64:duration=2:rate=%1").arg(rate),
		QStringLiteral("-f"), QStringLiteral("lavfi"),
		QStringLiteral("-i"), QStringLiteral("sine=duration=2")};
	arguments += inputs;
	arguments += QStringList{QStringLiteral("-c:v"),    QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
				 QStringLiteral("yuv420p"), QStringLiteral("-c:a"),    QStringLiteral("aac")};
	arguments += extra;
	arguments.append(path);
	return run(QStringLiteral("ffmpeg"), arguments);
}

// ffprobe's timecode of the video stream, and how many video frames and
// chapters the file has.
struct Probed {
	QString timecode;
	int frames = -1;
	int chapters = -1;
	QString duration;
};

Probed probe(const QString &path)
{
	Probed probed;
	QByteArray json;
	if (!run(QStringLiteral("ffprobe"),
		 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
		  QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
		  QStringLiteral("stream=nb_read_frames:stream_tags=timecode:format=duration:format_tags=timecode"),
		  QStringLiteral("-show_chapters"), QStringLiteral("-of"), QStringLiteral("json"), path},
		 &json))
		return probed;
	const QJsonObject all = QJsonDocument::fromJson(json).object();
	const QJsonObject stream = all.value(QStringLiteral("streams")).toArray().first().toObject();
	// MP4/MOV name the tag in lower case, Matroska in upper case.
	const QJsonObject tags = stream.value(QStringLiteral("tags")).toObject();
	const QJsonObject format = all.value(QStringLiteral("format")).toObject();
	const QString formatTimecode =
		format.value(QStringLiteral("tags")).toObject().value(QStringLiteral("timecode")).toString();
	probed.timecode = tags.value(QStringLiteral("timecode"))
				  .toString(tags.value(QStringLiteral("TIMECODE")).toString(formatTimecode));
	probed.frames = stream.value(QStringLiteral("nb_read_frames")).toString().toInt();
	probed.chapters = int(all.value(QStringLiteral("chapters")).toArray().size());
	probed.duration = format.value(QStringLiteral("duration")).toString();
	return probed;
}

// ffmpeg decodes every stream of the file without a single error.
bool decodesCleanly(const QString &path)
{
	QProcess ffmpeg;
	ffmpeg.start(QStringLiteral("ffmpeg"),
		     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-f"),
		      QStringLiteral("null"), QStringLiteral("-")});
	return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 && ffmpeg.readAllStandardError().isEmpty();
}

// Two seconds of 64 x 64 H.264 at `rate`, with AAC or without audio, as
// OBS's ffmpeg writer fragments it: a fragment at every keyframe, the index
// first, and `movflags` added (a segment index, say).
bool makeFragmented(const QString &path, const QString &rate, bool audio, const QString &movflags = QString())
{
	QStringList arguments = {
		QStringLiteral("-v"), QStringLiteral("error"),
		QStringLiteral("-f"), QStringLiteral("lavfi"),
		QStringLiteral("-i"), QStringLiteral("testsrc2=size=64x64:duration=2:rate=%1").arg(rate)};
	if (audio)
		arguments += QStringList{QStringLiteral("-f"),   QStringLiteral("lavfi"),
					 QStringLiteral("-i"),   QStringLiteral("sine=duration=2"),
					 QStringLiteral("-c:a"), QStringLiteral("aac")};
	arguments += QStringList{QStringLiteral("-c:v"),
				 QStringLiteral("libx264"),
				 QStringLiteral("-g"),
				 QStringLiteral("12"),
				 QStringLiteral("-pix_fmt"),
				 QStringLiteral("yuv420p"),
				 QStringLiteral("-movflags"),
				 QStringLiteral("frag_keyframe+empty_moov+delay_moov") + movflags,
				 path};
	return run(QStringLiteral("ffmpeg"), arguments);
}

// Every packet of the video and audio streams, by its checksum.
QByteArray packetSums(const QString &path)
{
	QByteArray sums;
	if (!run(QStringLiteral("ffmpeg"),
		 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
		  QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("0:a?"), QStringLiteral("-c"),
		  QStringLiteral("copy"), QStringLiteral("-f"), QStringLiteral("framemd5"), QStringLiteral("-")},
		 &sums))
		return {};
	return sums;
}

QByteArray contentsOf(const QString &path)
{
	QFile file(path);
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint64 bigEndian(const QByteArray &bytes, qsizetype at, int length)
{
	quint64 value = 0;
	for (int i = 0; i < length; i++)
		value = (value << 8) | quint8(bytes[at + i]);
	return value;
}

// The top-level box of this type: where it starts and its size; -1 if none.
std::pair<qint64, qint64> topLevelBox(const QByteArray &file, const QByteArray &type)
{
	for (qint64 at = 0; at + 8 <= file.size();) {
		const qint64 size = qint64(bigEndian(file, at, 4));
		if (file.mid(at + 4, 4) == type)
			return {at, size};
		if (size < 8)
			break;
		at += size;
	}
	return {-1, 0};
}

// How many of the mfra's random access entries lead to a moof, and how many
// it has: a player seeking through it lands on a fragment only if its
// offsets moved with the fragments.
std::pair<int, int> randomAccessToFragments(const QByteArray &file)
{
	const auto [mfraAt, mfraSize] = topLevelBox(file, "mfra");
	int leading = 0;
	int entries = 0;
	for (qint64 at = mfraAt + 8; mfraAt >= 0 && at + 8 <= mfraAt + mfraSize;) {
		const qint64 size = qint64(bigEndian(file, at, 4));
		if (size < 8)
			break;
		if (file.mid(at + 4, 4) == "tfra") {
			const int width = quint8(file[at + 8]) == 1 ? 8 : 4;
			const quint64 lengths = bigEndian(file, at + 16, 4);
			const qint64 entry = 2 * width + qint64((lengths >> 4) & 3) + qint64((lengths >> 2) & 3) +
					     qint64(lengths & 3) + 3;
			const qint64 count = qint64(bigEndian(file, at + 20, 4));
			for (qint64 i = 0; i < count; i++) {
				const qint64 moof = qint64(bigEndian(file, at + 24 + i * entry + width, width));
				entries++;
				leading += file.mid(moof + 4, 4) == "moof" ? 1 : 0;
			}
		}
		at += size;
	}
	return {leading, entries};
}

QByteArray digest(const QString &path)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return {};
	QCryptographicHash hash(QCryptographicHash::Sha256);
	hash.addData(&file);
	return hash.result();
}

} // namespace

class TestStartTimecode : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void readBackAsWritten_data();
	void readBackAsWritten();
	void leavesWhatItCannotEdit_data();
	void leavesWhatItCannotEdit();
	void fragmentedFilesAreCopiedWithIt_data();
	void fragmentedFilesAreCopiedWithIt();
	void aFailedCopyLeavesTheFragmentedFile_data();
	void aFailedCopyLeavesTheFragmentedFile();
	void matroskaReadBack_data();
	void matroskaReadBack();
	void playsWhereverTheEditStops_data();
	void playsWhereverTheEditStops();
};

void TestStartTimecode::readBackAsWritten_data()
{
	QTest::addColumn<QString>("name");
	QTest::addColumn<QString>("rate");
	QTest::addColumn<int>("numerator");
	QTest::addColumn<int>("denominator");
	QTest::addColumn<QStringList>("extra");
	QTest::addColumn<qint64>("frameOfDay");
	QTest::addColumn<QString>("timecode");
	QTest::addColumn<int>("chapters");
	// 14:03:52:10 at 30 fps.
	QTest::newRow("MP4 at 30") << QStringLiteral("take.mp4") << QStringLiteral("30") << 30 << 1 << QStringList()
				   << qint64(1518970) << QStringLiteral("14:03:52:10") << 0;
	// 00:10:00;00 drop-frame is frame 17982 of the day.
	QTest::newRow("MOV at 29.97 drop-frame")
		<< QStringLiteral("take.mov") << QStringLiteral("30000/1001") << 30000 << 1001 << QStringList()
		<< qint64(17982) << QStringLiteral("00:10:00;00") << 0;
	QTest::newRow("MP4 at 25 with chapters, which the video track already refers to")
		<< QStringLiteral("chapters.mp4") << QStringLiteral("25") << 25 << 1
		<< QStringList{QStringLiteral("CHAPTERS")} << qint64(25 * 3600 * 23 + 25 * 59 * 60 + 25 * 59 + 24)
		<< QStringLiteral("23:59:59:24") << 2;
}

void TestStartTimecode::readBackAsWritten()
{
	QFETCH(QString, name);
	QFETCH(QString, rate);
	QFETCH(int, numerator);
	QFETCH(int, denominator);
	QFETCH(QStringList, extra);
	QFETCH(qint64, frameOfDay);
	QTemporaryDir folder;
	const QString path = folder.filePath(name);
	QStringList inputs;
	if (extra.contains(QStringLiteral("CHAPTERS"))) {
		const QString metadata = folder.filePath(QStringLiteral("chapters.txt"));
		QFile chapters(metadata);
		QVERIFY(chapters.open(QIODevice::WriteOnly));
		chapters.write(";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Start\n"
			       "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Goal\n");
		chapters.close();
		inputs =
			QStringList{QStringLiteral("-f"), QStringLiteral("ffmetadata"), QStringLiteral("-i"), metadata};
		extra = QStringList{QStringLiteral("-map"),          QStringLiteral("0"),
				    QStringLiteral("-map"),          QStringLiteral("1"),
				    QStringLiteral("-map_chapters"), QStringLiteral("2")};
	}
	QVERIFY(makeFile(path, rate, extra, inputs));
	const Probed before = probe(path);
	QVERIFY(before.frames > 0);
	QVERIFY(before.timecode.isEmpty());

	QString error;
	const TimecodeFlavour flavour =
		name.endsWith(QLatin1String(".mov")) ? TimecodeFlavour::QuickTime : TimecodeFlavour::Mp4;
	QVERIFY2(addStartTimecode(path, flavour, frameOfDay, {numerator, denominator}, &error), qPrintable(error));

	const Probed after = probe(path);
	QTEST(after.timecode, "timecode");
	QCOMPARE(after.frames, before.frames);
	QTEST(after.chapters, "chapters");
	QVERIFY(decodesCleanly(path));
	// A second edit finds the timecode there and leaves the file alone.
	const QByteArray edited = digest(path);
	QVERIFY(!addStartTimecode(path, flavour, frameOfDay, {numerator, denominator}, &error));
	QCOMPARE(digest(path), edited);
}

void TestStartTimecode::leavesWhatItCannotEdit_data()
{
	QTest::addColumn<QStringList>("extra");
	QTest::addColumn<bool>("indexCutOff");
	QTest::addColumn<bool>("fillsUp");
	QTest::addColumn<QString>("why");
	// A standard MP4 whose writer died before it wrote its index.
	QTest::newRow("no index") << QStringList() << true << false << QStringLiteral("index could not be read");
	// The file may grow by a few bytes only, as on a disk that fills up
	// while the timecode is appended: what was appended is taken away.
	QTest::newRow("no room to grow") << QStringList() << false << true << QStringLiteral("File too large");
}

void TestStartTimecode::leavesWhatItCannotEdit()
{
	QFETCH(QStringList, extra);
	QFETCH(bool, indexCutOff);
	QFETCH(bool, fillsUp);
	QFETCH(QString, why);
	QTemporaryDir folder;
	const QString path = folder.filePath(QStringLiteral("take.mp4"));
	QVERIFY(makeFile(path, QStringLiteral("30"), extra));
	if (indexCutOff) {
		// The index is the file's last box.
		QFile file(path);
		QVERIFY(file.open(QIODevice::ReadOnly));
		const QByteArray bytes = file.readAll();
		file.close();
		const qsizetype moov = bytes.lastIndexOf("moov");
		QVERIFY(moov > 4);
		QVERIFY(QFile::resize(path, moov - 4));
	}
	const QByteArray original = digest(path);
	QString error;
	rlimit unlimited = {};
	QCOMPARE(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
	if (fillsUp) {
		// A write past the limit then fails instead of ending the process.
		signal(SIGXFSZ, SIG_IGN);
		const rlimit small = {rlim_t(QFileInfo(path).size() + 20), unlimited.rlim_max};
		QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
	}
	const bool added = addStartTimecode(path, TimecodeFlavour::Mp4, 1000, {30, 1}, &error);
	QCOMPARE(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
	QVERIFY(!added);
	QVERIFY2(error.startsWith(QStringLiteral("Saved without its timecode: ")) && error.contains(why),
		 qPrintable(error));
	QCOMPARE(digest(path), original);
	QVERIFY(probe(path).timecode.isEmpty());
}

// A fragmented MP4 or MOV as OBS's ffmpeg writer leaves it, with and
// without audio, copied with its timecode: ffprobe reads it, every packet
// is the same, every frame decodes, and the random access entries still
// lead to the fragments.
void TestStartTimecode::fragmentedFilesAreCopiedWithIt_data()
{
	QTest::addColumn<QString>("name");
	QTest::addColumn<bool>("audio");
	QTest::addColumn<QString>("rate");
	QTest::addColumn<int>("numerator");
	QTest::addColumn<int>("denominator");
	QTest::addColumn<qint64>("frameOfDay");
	QTest::addColumn<QString>("timecode");
	QTest::newRow("MP4 with audio at 30") << QStringLiteral("take.mp4") << true << QStringLiteral("30") << 30 << 1
					      << qint64(1518970) << QStringLiteral("14:03:52:10");
	QTest::newRow("MOV with audio at 29.97 drop-frame")
		<< QStringLiteral("take.mov") << true << QStringLiteral("30000/1001") << 30000 << 1001 << qint64(17982)
		<< QStringLiteral("00:10:00;00");
	QTest::newRow("MP4 without audio at 59.94 drop-frame")
		<< QStringLiteral("take.mp4") << false << QStringLiteral("60000/1001") << 60000 << 1001 << qint64(35964)
		<< QStringLiteral("00:10:00;00");
	QTest::newRow("MOV without audio at 25")
		<< QStringLiteral("take.mov") << false << QStringLiteral("25") << 25 << 1
		<< qint64(25 * 3600 * 23 + 25 * 59 * 60 + 25 * 59 + 24) << QStringLiteral("23:59:59:24");
}

void TestStartTimecode::fragmentedFilesAreCopiedWithIt()
{
	QFETCH(QString, name);
	QFETCH(bool, audio);
	QFETCH(QString, rate);
	QFETCH(int, numerator);
	QFETCH(int, denominator);
	QFETCH(qint64, frameOfDay);
	QTemporaryDir folder;
	const QString path = folder.filePath(name);
	QVERIFY(makeFragmented(path, rate, audio));
	QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
	const Probed before = probe(path);
	QVERIFY(before.frames > 0 && before.timecode.isEmpty());
	const QByteArray packets = packetSums(path);
	QVERIFY(!packets.isEmpty());
	const QByteArray original = contentsOf(path);
	QVERIFY(topLevelBox(original, "moof").first > 0);
	QVERIFY(randomAccessToFragments(original).second > 0);

	QString error;
	const TimecodeFlavour flavour =
		name.endsWith(QLatin1String(".mov")) ? TimecodeFlavour::QuickTime : TimecodeFlavour::Mp4;
	QVERIFY2(addStartTimecode(path, flavour, frameOfDay, {numerator, denominator}, &error), qPrintable(error));

	const Probed after = probe(path);
	QTEST(after.timecode, "timecode");
	QCOMPARE(after.frames, before.frames);
	QCOMPARE(after.duration, before.duration);
	QVERIFY(decodesCleanly(path));
	QCOMPARE(packetSums(path), packets);
	const QByteArray edited = contentsOf(path);
	const auto [leading, entries] = randomAccessToFragments(edited);
	QCOMPARE(leading, entries);
	QCOMPARE(entries, randomAccessToFragments(original).second);
	// Everything after the index is the recording's, in its place after the
	// new one.
	const auto [oldAt, oldSize] = topLevelBox(original, "moof");
	const auto [newAt, newSize] = topLevelBox(edited, "moof");
	QCOMPARE(newSize, oldSize);
	QCOMPARE(edited.size() - newAt, original.size() - oldAt);
	QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
						   QFileDevice::WriteUser | QFileDevice::ReadGroup);
	QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
	// A second edit finds the timecode there and leaves the file alone.
	QVERIFY(!addStartTimecode(path, flavour, frameOfDay, {numerator, denominator}, &error));
	QVERIFY2(error.contains(QStringLiteral("has a timecode already")), qPrintable(error));
	QCOMPARE(contentsOf(path), edited);
}

// A fragmented file whose copy cannot be made, or that is not laid out as
// its writer lays it out: the file stays byte for byte as it was recorded,
// no copy is left beside it, and the reason is given.
void TestStartTimecode::aFailedCopyLeavesTheFragmentedFile_data()
{
	QTest::addColumn<QString>("damage");
	QTest::addColumn<QString>("why");
	// A disk with room for the recording and not for its copy.
	QTest::newRow("full disk") << QStringLiteral("tmpfs") << QStringLiteral("No space left on device");
	// The process may write no file larger than the recording.
	QTest::newRow("file size limit") << QStringLiteral("rlimit") << QStringLiteral("File too large");
	QTest::newRow("segment index") << QStringLiteral("sidx") << QStringLiteral("segment index");
	// Cut off in its last fragment's media data, as by a full disk.
	QTest::newRow("truncated fragment") << QStringLiteral("truncated") << QStringLiteral("index could not be read");
	// The second fragment's track fragment says it is longer than its moof:
	// found only after the first fragment was copied.
	QTest::newRow("damaged fragment") << QStringLiteral("traf") << QStringLiteral("not laid out");
}

void TestStartTimecode::aFailedCopyLeavesTheFragmentedFile()
{
	QFETCH(QString, damage);
	QFETCH(QString, why);
	QTemporaryDir folder;
	QString path = folder.filePath(QStringLiteral("take.mp4"));
	QVERIFY(makeFragmented(path, QStringLiteral("30"), true,
			       damage == QLatin1String("sidx") ? QStringLiteral("+dash") : QString()));
	QByteArray bytes = contentsOf(path);
	if (damage == QLatin1String("truncated")) {
		bytes.chop(topLevelBox(bytes, "mfra").second + 100);
	} else if (damage == QLatin1String("traf")) {
		const auto [first, firstSize] = topLevelBox(bytes, "moof");
		const qint64 second = bytes.indexOf("moof", first + firstSize) - 4;
		QVERIFY(second > first);
		const qint64 traf = bytes.indexOf("traf", second) - 4;
		QVERIFY(traf > second);
		bytes[traf] = char(0x7f);
	}
	QFile rewritten(path);
	QVERIFY(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate) && rewritten.write(bytes) == bytes.size());
	rewritten.close();

	QString disk;
	if (damage == QLatin1String("tmpfs")) {
		if (unshare(CLONE_NEWNS) != 0)
			QSKIP("needs a mount namespace of its own (root, as in CI and scripts/in-env)");
		mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
		disk = folder.filePath(QStringLiteral("disk"));
		QVERIFY(QDir().mkpath(disk));
		// The recording's pages and one more.
		const QByteArray size = QByteArray::number((bytes.size() / 4096 + 2) * 4096);
		QVERIFY(mount("tandrel-test", QFile::encodeName(disk).constData(), "tmpfs", 0,
			      ("size=" + size).constData()) == 0);
		path = QDir(disk).filePath(QStringLiteral("take.mp4"));
		QFile onDisk(path);
		QVERIFY(onDisk.open(QIODevice::WriteOnly) && onDisk.write(bytes) == bytes.size());
		onDisk.close();
	}
	rlimit unlimited = {};
	QCOMPARE(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
	if (damage == QLatin1String("rlimit")) {
		// A write past the limit then fails instead of ending the process.
		signal(SIGXFSZ, SIG_IGN);
		const rlimit small = {rlim_t(bytes.size()), unlimited.rlim_max};
		QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
	}
	QString error;
	const bool added = addStartTimecode(path, TimecodeFlavour::Mp4, 1000, {30, 1}, &error);
	QCOMPARE(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
	const QByteArray after = contentsOf(path);
	const QStringList left = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden);
	if (!disk.isEmpty())
		umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
	QVERIFY(!added);
	QVERIFY2(error.startsWith(QStringLiteral("Saved without its timecode: ")) && error.contains(why),
		 qPrintable(error));
	QVERIFY(after == bytes);
	QCOMPARE(left, QStringList{QStringLiteral("take.mp4")});
}

// An MKV as FFmpeg's Matroska writer leaves it, given its TIMECODE tag:
// read back by ffprobe for the video stream, every frame still there.
void TestStartTimecode::matroskaReadBack_data()
{
	QTest::addColumn<QString>("rate");
	QTest::addColumn<int>("numerator");
	QTest::addColumn<int>("denominator");
	QTest::addColumn<qint64>("frameOfDay");
	QTest::addColumn<QString>("timecode");
	QTest::newRow("30") << QStringLiteral("30") << 30 << 1 << qint64(1518970) << QStringLiteral("14:03:52:10");
	QTest::newRow("29.97 drop-frame")
		<< QStringLiteral("30000/1001") << 30000 << 1001 << qint64(17982) << QStringLiteral("00:10:00;00");
}

void TestStartTimecode::matroskaReadBack()
{
	QFETCH(QString, rate);
	QFETCH(int, numerator);
	QFETCH(int, denominator);
	QFETCH(qint64, frameOfDay);
	QTemporaryDir folder;
	const QString path = folder.filePath(QStringLiteral("take.mkv"));
	QVERIFY(makeFile(path, rate));
	const Probed before = probe(path);
	QVERIFY(before.frames > 0 && before.timecode.isEmpty());
	QString error;
	QVERIFY2(addMatroskaTimecode(path, frameOfDay, {numerator, denominator}, &error), qPrintable(error));
	const Probed after = probe(path);
	QTEST(after.timecode, "timecode");
	QCOMPARE(after.frames, before.frames);
	QVERIFY(decodesCleanly(path));
}

// OBS killed, or the machine losing power, in the middle of the edit: the
// file as it is then on disk still plays whole, and the take recovery
// finds its index, with the timecode or without it.
void TestStartTimecode::playsWhereverTheEditStops_data()
{
	QTest::addColumn<int>("stage");
	QTest::addColumn<bool>("withTimecode");
	QTest::newRow("half the new index appended") << 0 << false;
	QTest::newRow("all appended, the old index not yet retired") << 1 << false;
	QTest::newRow("done") << 2 << true;
}

void TestStartTimecode::playsWhereverTheEditStops()
{
	QFETCH(int, stage);
	QFETCH(bool, withTimecode);
	QTemporaryDir folder;
	const QString path = folder.filePath(QStringLiteral("take.mp4"));
	QVERIFY(makeFile(path, QStringLiteral("30")));
	const int frames = probe(path).frames;
	QFile file(path);
	QVERIFY(file.open(QIODevice::ReadOnly));
	const QByteArray original = file.readAll();
	file.close();
	QString error;
	QVERIFY2(addStartTimecode(path, TimecodeFlavour::Mp4, 1000, {30, 1}, &error), qPrintable(error));
	QVERIFY(file.open(QIODevice::ReadOnly));
	QByteArray onDisk = file.readAll();
	file.close();
	const qsizetype retired = original.lastIndexOf("moov");
	QVERIFY(retired > 0 && onDisk.mid(retired, 4) == "free");
	if (stage == 0)
		onDisk = original + onDisk.mid(original.size(), (onDisk.size() - original.size()) / 2);
	else if (stage == 1)
		onDisk.replace(retired, 4, "moov");
	QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(onDisk) == onDisk.size());
	file.close();

	QCOMPARE(inspectTakeFile(path, FileType::HybridMp4), TakeMedia::Playable);
	QVERIFY(decodesCleanly(path));
	const Probed after = probe(path);
	QCOMPARE(after.frames, frames);
	QCOMPARE(!after.timecode.isEmpty(), withTimecode);
}

QTEST_GUILESS_MAIN(TestStartTimecode)
#include "test-start-timecode.moc"
