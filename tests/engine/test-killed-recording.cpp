// SPDX-License-Identifier: GPL-2.0-or-later
// A recording process killed with SIGKILL about nine seconds into a clip of
// every file type, then the next start: the dock, loaded with a collection
// whose last run recorded into that folder, saves what can be played under
// the names the clips reserved and reports the rest, checked with ffprobe.
// Half of the clips also lose their ffmpeg writer process at the same
// moment, as in a power cut.
#include "headless-obs.hpp"
#include "killed-takes.hpp"
#include "media-probe.hpp"
#include "ui/dock.hpp"

#include <obs-frontend-api.h>
#include <obs.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <thread>

#include <sys/types.h>

namespace {

constexpr size_t takeCount = sizeof(killedTakes) / sizeof(killedTakes[0]);
constexpr int64_t recordNs = 9'000'000'000;

int64_t steadyNow()
{
	return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
		.count();
}

QByteArray readProcFile(qint64 pid, const char *name)
{
	QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1StringView(name)));
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Field 4 of /proc/<pid>/stat, after the parenthesised command name.
qint64 parentOf(qint64 pid, char *state)
{
	const QByteArray stat = readProcFile(pid, "stat");
	const qsizetype close = stat.lastIndexOf(')');
	if (close < 0)
		return -1;
	const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
	if (fields.size() < 2)
		return -1;
	*state = fields[0].isEmpty() ? '?' : fields[0][0];
	return fields[1].toLongLong();
}

// Every process below the recording process (its writers, and whatever
// shell may stand between) with its command line.
std::map<qint64, QByteArray> writersOf(qint64 recorder)
{
	std::map<qint64, qint64> parents;
	for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
		bool number = false;
		const qint64 pid = entry.toLongLong(&number);
		char state = '?';
		if (number)
			parents[pid] = parentOf(pid, &state);
	}
	std::map<qint64, QByteArray> writers;
	for (const auto &[pid, parent] : parents) {
		for (qint64 above = parent; above > 1; above = parents.count(above) ? parents[above] : 0) {
			if (above == recorder) {
				writers[pid] = readProcFile(pid, "cmdline").replace('\0', ' ');
				break;
			}
		}
	}
	return writers;
}

bool hasEnded(qint64 pid)
{
	char state = '?';
	return parentOf(pid, &state) < 0 || state == 'Z' || state == 'X';
}

QStringList leftovers(const QString &folder)
{
	QStringList found;
	QDirIterator it(folder, {QStringLiteral(".tandrel*"), QStringLiteral("*.tandrel.lock")},
			QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
	while (it.hasNext())
		found.append(QFileInfo(it.next()).fileName());
	found.sort();
	return found;
}

struct Recorded {
	QString workingFile;
	int64_t startedAt = 0;
};

// From the first to the end of the last video packet: what a player plays,
// whatever the container's header says (a writer that died never wrote it).
double playedSeconds(const QString &path)
{
	QProcess ffprobe;
	ffprobe.start(QStringLiteral("ffprobe"),
		      {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-select_streams"),
		       QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time"),
		       QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
	if (!ffprobe.waitForFinished(60000))
		return 0;
	double first = 0;
	double last = -1;
	for (const QByteArray &line : ffprobe.readAllStandardOutput().split('\n')) {
		bool number = false;
		const double pts = line.trimmed().replace(",", "").toDouble(&number);
		if (!number)
			continue;
		first = last < 0 ? pts : std::min(first, pts);
		last = std::max(last, pts);
	}
	return last < 0 ? 0 : last - first + 1.0 / 30;
}

// How much shorter than the recorded length a saved file may be: the frames
// still on their way through a busy machine's encoders, and for a writer
// that died too what it had not written out yet, which its container
// decides: a hybrid file's last fragments, a Matroska cluster, a buffer.
double allowedLossSeconds(const KilledTake &take)
{
	if (take.type == FileType::HybridMp4 || take.type == FileType::HybridMov)
		return 5.0;
	return take.writerKilled ? 6.5 : 2.5;
}

// A standard MP4/MOV's index and an HLS playlist are written when the writer
// finishes; without them a player finds nothing.
bool expectedPlayable(const KilledTake &take)
{
	return !(take.writerKilled && (take.type == FileType::StandardMp4 || take.type == FileType::StandardMov ||
				       take.type == FileType::Hls));
}

} // namespace

class TestKilledRecording : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void killedTakesAreSavedAtTheNextStart();

private:
	bool makeMotionFile(QString *error);
	void recordAndKill(std::vector<Recorded> &recorded, int64_t *killedAt);

	QTemporaryDir scratch;
	QString runFolder;
	QString motionFile;
	HeadlessObs obs;
};

void TestKilledRecording::initTestCase()
{
	QVERIFY(scratch.isValid());
	runFolder = scratch.filePath(QStringLiteral("run"));
	QVERIFY(QDir().mkpath(runFolder));
	QString error;
	QVERIFY2(makeMotionFile(&error), qPrintable(error));
}

void TestKilledRecording::cleanupTestCase()
{
	obs.stop();
}

// Moving pictures, so that every writer gets a camera's share of data rather
// than the few bytes a still colour encodes to.
bool TestKilledRecording::makeMotionFile(QString *error)
{
	motionFile = scratch.filePath(QStringLiteral("motion.mp4"));
	QProcess ffmpeg;
	ffmpeg.start(QStringLiteral("ffmpeg"),
		     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
		      QStringLiteral("-i"), QStringLiteral("testsrc2=size=320x180:rate=30:duration=4"),
		      QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
		      QStringLiteral("yuv420p"), motionFile});
	if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
		*error = QString::fromUtf8(ffmpeg.readAllStandardError());
		return false;
	}
	return true;
}

void TestKilledRecording::recordAndKill(std::vector<Recorded> &recorded, int64_t *killedAt)
{
	QProcess recorder;
	recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
	recorder.start(QStringLiteral(TANDREL_TAKE_RECORDER), {runFolder, motionFile});
	QVERIFY(recorder.waitForStarted());
	const qint64 pid = recorder.processId();

	static const QRegularExpression line(QStringLiteral(R"(^(working|started) (\d+) (.+)$)"));
	bool recording = false;
	QElapsedTimer waited;
	waited.start();
	while (!recording && waited.elapsed() < 120000) {
		if (!recorder.canReadLine() && !recorder.waitForReadyRead(1000)) {
			QVERIFY2(recorder.state() == QProcess::Running, "the recording process ended");
			continue;
		}
		const QString text = QString::fromUtf8(recorder.readLine()).trimmed();
		QVERIFY2(!text.startsWith(QStringLiteral("failed")), qPrintable(text));
		recording = text == QStringLiteral("recording");
		const QRegularExpressionMatch match = line.match(text);
		if (!match.hasMatch())
			continue;
		Recorded &clip = recorded.at(match.captured(2).toULongLong());
		if (match.captured(1) == QStringLiteral("working"))
			clip.workingFile = match.captured(3);
		else
			clip.startedAt = match.captured(3).toLongLong();
	}
	QVERIFY2(recording, "the clips did not all start");

	int64_t latestStart = 0;
	for (const Recorded &clip : recorded)
		latestStart = std::max(latestStart, clip.startedAt);
	std::this_thread::sleep_for(std::chrono::nanoseconds(latestStart + recordNs - steadyNow()));

	// The writers to kill with it, found before anything dies.
	const std::map<qint64, QByteArray> writers = writersOf(pid);
	std::vector<qint64> doomed;
	for (size_t i = 0; i < takeCount; i++) {
		if (!killedTakes[i].writerKilled)
			continue;
		const QByteArray path = recorded[i].workingFile.toUtf8();
		qint64 found = 0;
		for (const auto &[writer, command] : writers) {
			if (command.contains(path))
				found = writer;
		}
		QVERIFY2(found != 0, killedTakes[i].name);
		doomed.push_back(found);
	}
	*killedAt = steadyNow();
	::kill(pid_t(pid), SIGKILL);
	for (const qint64 writer : doomed)
		::kill(pid_t(writer), SIGKILL);
	QVERIFY(recorder.waitForFinished(30000));
	QCOMPARE(recorder.exitStatus(), QProcess::CrashExit);

	// The surviving writers see their input end and close their files.
	QVERIFY(QTest::qWaitFor(
		[&writers]() {
			return std::all_of(writers.cbegin(), writers.cend(),
					   [](const auto &writer) { return hasEnded(writer.first); });
		},
		60000));
}

void TestKilledRecording::killedTakesAreSavedAtTheNextStart()
{
	std::vector<Recorded> recorded(takeCount);
	int64_t killedAt = 0;
	recordAndKill(recorded, &killedAt);
	if (QTest::currentTestFailed())
		return;
	// What a user finds after the kill: every take hidden, every marker stale.
	QCOMPARE(leftovers(runFolder).size(), 2 * takeCount);

	// The next start: the collection's folder is another one now; the last
	// run's is remembered.
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	const QString currentFolder = scratch.filePath(QStringLiteral("now"));
	QVERIFY(QDir().mkpath(currentFolder));
	RecordingController controller;
	Dock dock(controller);
	const QByteArray json = QStringLiteral(R"({"tandrel_v1": {"folder": "%1", "run_folders": [{"folder": "%2"}]}})")
					.arg(currentFolder, runFolder)
					.toUtf8();
	obs_data_t *saveData = obs_data_create_from_json(json.constData());
	controller.loadFrom(saveData);
	obs_data_release(saveData);
	controller.handleHostEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
	QTRY_VERIFY_WITH_TIMEOUT(!controller.resultText().isEmpty(), 60000);

	// Every take is checked and goes into the table before anything fails.
	size_t playable = 0;
	QStringList table;
	QStringList problems;
	QStringList expectedLeft;
	for (size_t i = 0; i < takeCount; i++) {
		const KilledTake &take = killedTakes[i];
		const QString name = QString::fromUtf8(take.name);
		const double recordedSeconds = double(killedAt - recorded[i].startedAt) / 1e9;
		const QString finalPath = QDir(runFolder).filePath(name + fileExtension(take.type));
		const QString row = QStringLiteral("%1 | %2 s recorded | ").arg(name).arg(recordedSeconds, 0, 'f', 1);
		if (!expectedPlayable(take)) {
			// An HLS take is its folder, and the user is sent there.
			const QString kept = take.type == FileType::Hls ? QFileInfo(recorded[i].workingFile).path()
									: recorded[i].workingFile;
			const bool reported = obs.logContains(
				QStringLiteral("[Tandrel] %1: Could not be recovered. Check the working file at %2")
					.arg(name, kept));
			table.append(row + (reported ? QStringLiteral("reported, kept in its working folder")
						     : QStringLiteral("not reported")));
			if (!reported || !QFileInfo::exists(kept) || QFileInfo::exists(finalPath))
				problems.append(table.last());
			expectedLeft.append(QFileInfo(QFileInfo(recorded[i].workingFile).path()).fileName());
			continue;
		}
		playable++;
		const QString saved =
			take.type == FileType::Hls ? finalPath + QStringLiteral("/index.m3u8") : finalPath;
		const MediaInfo media = probeMedia(saved);
		const double played = playedSeconds(saved);
		table.append(row + QStringLiteral("recovered, %1 s by ffprobe").arg(played, 0, 'f', 1));
		const QSize size = take.scene ? QSize(1280, 720) : QSize(320, 180);
		if (!obs.logContains(QStringLiteral("[Tandrel] Recovered %1").arg(saved)) || !media.readable ||
		    media.videoCodec != QStringLiteral("h264") || QSize(media.width, media.height) != size ||
		    played > recordedSeconds + 0.5 || played < recordedSeconds - allowedLossSeconds(take))
			problems.append(table.last() + QLatin1Char(' ') + media.error);
	}
	qInfo("\n%s", qPrintable(table.join(QLatin1Char('\n'))));
	QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
	QCOMPARE(controller.resultText(),
		 QStringLiteral("%1 recordings recovered after an unexpected exit. %2 could not be "
				"recovered; see the log.")
			 .arg(playable)
			 .arg(takeCount - playable));
	// Only the reported takes' working folders stay; every marker is gone.
	expectedLeft.sort();
	QCOMPARE(leftovers(runFolder), expectedLeft);
	QVERIFY(QDir(currentFolder).isEmpty());
}

QTEST_MAIN(TestKilledRecording)
#include "test-killed-recording.moc"
