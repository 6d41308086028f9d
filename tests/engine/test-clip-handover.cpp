// SPDX-License-Identifier: GPL-2.0-or-later
// A recording clip's libobs objects handed over whole and released on a
// thread of their own, as an output that will not stop is to be let go of
// away from OBS's user-interface thread: the clip keeps nothing it could
// still reach, whatever the handles held is gone once they are released,
// and libobs counts no leak when it shuts down. The sanitizer builds also
// catch a callback left running into memory already freed.
#include "engine/audio-feeds.hpp"
#include "engine/clip-handles.hpp"
#include "engine/clip-recording.hpp"
#include "engine/scene-renderer.hpp"
#include "engine/stuck-outputs.hpp"
#include "clip-steps.hpp"
#include "controller-test-access.hpp"
#include "headless-obs.hpp"
#include "media-probe.hpp"
#include "test-sources.hpp"

#include <obs.h>
#include <obs.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Weak references to what a clip's handles hold, to see them go.
struct WatchedObjects {
	OBSWeakOutputAutoRelease output;
	OBSWeakEncoderAutoRelease videoEncoder;
	OBSWeakEncoderAutoRelease audioEncoder;
	OBSWeakCanvasAutoRelease canvas;
	OBSWeakSourceAutoRelease sceneRenderer;

	explicit WatchedObjects(const ClipHandles &held)
	    : output(obs_output_get_weak_output(held.output)),
	      videoEncoder(obs_encoder_get_weak_encoder(held.videoEncoder)),
	      audioEncoder(obs_encoder_get_weak_encoder(held.audioEncoders.front())),
	      canvas(obs_canvas_get_weak_canvas(held.canvas)),
	      sceneRenderer(obs_source_get_weak_source(held.sceneRenderer))
	{
	}

	// The names of those somebody still holds.
	QStringList stillHeld() const
	{
		QStringList held;
		if (OBSOutputAutoRelease strong = obs_weak_output_get_output(output))
			held.append(QStringLiteral("output"));
		if (OBSEncoderAutoRelease strong = obs_weak_encoder_get_encoder(videoEncoder))
			held.append(QStringLiteral("video encoder"));
		if (OBSEncoderAutoRelease strong = obs_weak_encoder_get_encoder(audioEncoder))
			held.append(QStringLiteral("audio encoder"));
		if (OBSCanvasAutoRelease strong = obs_weak_canvas_get_canvas(canvas))
			held.append(QStringLiteral("canvas"));
		if (OBSSourceAutoRelease strong = obs_weak_source_get_source(sceneRenderer))
			held.append(QStringLiteral("scene renderer"));
		return held;
	}
};

// Releases `handles` on a thread of its own while this one keeps serving
// its event loop, as OBS's user-interface thread would.
bool releaseOnAnotherThread(std::unique_ptr<ClipHandles> handles)
{
	std::atomic<bool> released{false};
	std::thread releaser([held = std::move(handles), &released]() mutable {
		held.reset();
		released.store(true);
	});
	const bool done = QTest::qWaitFor([&released]() { return released.load(); }, 120000);
	releaser.join();
	return done;
}

// The writer processes (OBS's obs-ffmpeg-mux) of this process that write
// into `folder`.
std::vector<pid_t> writersIn(const QString &folder)
{
	std::vector<pid_t> found;
	for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
		bool isPid = false;
		const pid_t pid = pid_t(entry.toInt(&isPid));
		QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
		QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
		if (!isPid || !stat.open(QIODevice::ReadOnly) || !command.open(QIODevice::ReadOnly))
			continue;
		const QByteArray status = stat.readAll();
		const QList<QByteArray> fields = status.mid(status.lastIndexOf(')') + 2).split(' ');
		const QList<QByteArray> args = command.readAll().split('\0');
		if (fields.size() > 1 && fields[1].toLongLong() == getpid() && args.size() > 1 &&
		    args[0].endsWith("obs-ffmpeg-mux") &&
		    QString::fromLocal8Bit(args[1]).startsWith(folder + QLatin1Char('/')))
			found.push_back(pid);
	}
	return found;
}

// Keeps a process stopped, whatever wakes it, until it is gone; through a
// pidfd, so that a reused pid is never signalled.
bool holdStopped(pid_t pid)
{
	const int process = int(syscall(SYS_pidfd_open, pid, 0));
	if (process < 0)
		return false;
	std::thread([process]() {
		while (syscall(SYS_pidfd_send_signal, process, SIGSTOP, nullptr, 0) == 0)
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		close(process);
	}).detach();
	return true;
}

} // namespace

class TestClipHandover : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void handedOverHandlesAreReleasedOnAnotherThread_data();
	void handedOverHandlesAreReleasedOnAnotherThread();
	void clipWhoseWriterStoppedIsLetGoOfAtOnce_data();
	void clipWhoseWriterStoppedIsLetGoOfAtOnce();

private:
	// A small picture keeps the encoders in real time under the sanitizers.
	HeadlessObs obs{CanvasSize{320, 180}};
	QTemporaryDir scratch;
	obs_source_t *flasher = nullptr;
	obs_source_t *tone = nullptr;
	obs_source_t *picture = nullptr;
	obs_scene_t *stage = nullptr;
};

void TestClipHandover::initTestCase()
{
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	registerSceneRenderer();
	registerToneSource();
	registerFlashBeepSource();
	// A source with audio of its own (captured by a callback on it) and a
	// scene whose audio is mixed on OBS's audio ticks: the two audio paths
	// whose callbacks the handles remove.
	flasher = obs_source_create(flashBeepSourceId, "Flasher", nullptr, nullptr);
	tone = obs_source_create(toneSourceId, "Tone", nullptr, nullptr);
	picture = createColorSource("Picture", 320, 180);
	stage = obs_scene_create("Stage");
	obs_scene_add(stage, picture);
	obs_scene_add(stage, tone);
	QVERIFY(QTest::qWaitFor([this] { return obs_source_get_width(flasher) > 0; }, 10000));
}

void TestClipHandover::cleanupTestCase()
{
	obs_scene_release(stage);
	for (obs_source_t *source : {flasher, tone, picture})
		obs_source_release(source);
	obs.stop();
	// What libobs allocated and never freed, counted by libobs itself.
	QCOMPARE(bnum_allocs(), 0L);
}

void TestClipHandover::handedOverHandlesAreReleasedOnAnotherThread_data()
{
	QTest::addColumn<bool>("scene");
	QTest::addColumn<bool>("stoppedFirst");
	QTest::newRow("source still recording") << false << false;
	QTest::newRow("scene still recording") << true << false;
	QTest::newRow("source stopped") << false << true;
	QTest::newRow("scene stopped") << true << true;
}

void TestClipHandover::handedOverHandlesAreReleasedOnAnotherThread()
{
	QFETCH(bool, scene);
	QFETCH(bool, stoppedFirst);
	obs_source_t *source = scene ? obs_scene_get_source(stage) : flasher;
	const QString name = QString::fromUtf8(obs_source_get_name(source));
	const QString folder = scratch.filePath(QString::fromUtf8(QTest::currentDataTag()));

	auto clip = createClipRecording();
	QString error;
	QVERIFY2(startClipRecording(*clip,
				    {source,
				     {folder, QStringLiteral("{source}"), engineNamingContext(name, scene),
				      AudioMode::SceneOrSourceAudio, EncoderChoice::SoftwareX264, FileType::Mkv}},
				    &error),
		 qPrintable(error));
	QVERIFY(QTest::qWaitFor([&clip]() { return clip->lastVideoPacketAt() != 0; }, 60000));
	QTest::qWait(1500);
	setMeterTap(*clip, true);
	QVERIFY(clip->meterConnected);
	if (stoppedFirst) {
		clip->requestStop();
		QVERIFY(QTest::qWaitFor([&clip]() { return clip->hasStopped(); }, 120000));
		QVERIFY(clip->hasWrittenVideo());
	}

	std::unique_ptr<ClipHandles> handles = clip->takeHandles();
	QVERIFY(handles && handles->output && handles->videoEncoder && !handles->audioEncoders.empty() &&
		handles->canvas);
	QVERIFY(handles->privateAudio && handles->audioCapture);
	QCOMPARE(handles->sceneRenderer != nullptr, scene);
	QCOMPARE(handles->sceneMixAudio != nullptr, scene);
	const WatchedObjects watched(*handles);

	// The clip keeps nothing it could reach once the handles are gone: its
	// meter tap and output callbacks are off and stay off.
	QVERIFY(!clip->meterConnected);
	setMeterTap(*clip, true);
	QVERIFY2(!clip->meterConnected, "a clip without handles has no audio to tap");
	QVERIFY(!clipCanvas(*clip));
	QVERIFY(!clip->usesSceneRenderer());
	QVERIFY(clip->recordsAudio());
	QVERIFY(clip->bytesSentSoFar() > 0);

	QString savedFile;
	if (stoppedFirst) {
		// Its stopped output is still held by the handles; the clip is
		// finalised all the same.
		RecordingController controller;
		RecordingTarget &target = ControllerTestAccess::target(controller, name);
		target.life.begin(std::move(clip), monotonicNow());
		target.life.requestStop(monotonicNow());
		QVERIFY(QTest::qWaitFor([&controller]() { return !controller.finishStoppedRecordings(false); },
					120000));
		QCOMPARE(target.detail, QStringLiteral("Saved"));
		savedFile = target.filePath;
	} else {
		// The clip goes first while its output keeps recording: a callback
		// still connected to it would now write into freed memory, and the
		// working file, however little the writer flushed so far, is the
		// writer's still.
		savedFile = clip->workingFile;
		clip.reset();
		QTest::qWait(500);
		QVERIFY(QFileInfo::exists(savedFile));
	}

	QVERIFY(releaseOnAnotherThread(std::move(handles)));
	QVERIFY2(watched.stillHeld().isEmpty(), qPrintable(watched.stillHeld().join(QStringLiteral(", "))));
	// What the output wrote up to its stop, or to its forced stop on the
	// other thread, reads back.
	const MediaInfo media = probeMedia(savedFile);
	QVERIFY2(media.readable, qPrintable(media.error));
	QCOMPARE(media.videoCodec, QStringLiteral("h264"));
	QCOMPARE(media.audioCodec, QStringLiteral("aac"));
}

void TestClipHandover::clipWhoseWriterStoppedIsLetGoOfAtOnce_data()
{
	QTest::addColumn<bool>("heldStopped");
	QTest::newRow("writer stopped once") << false;
	QTest::newRow("writer kept stopped") << true;
}

// A clip whose writer process stopped answering, asked to stop and then
// let go of, as at OBS's exit: letting go returns at once, with its meter
// tap on, and OBS's end frees the writer (woken, or ended when waking does
// not help) and waits for the release within its bound. The take stays in
// its working folder, readable up to where the writer stopped.
void TestClipHandover::clipWhoseWriterStoppedIsLetGoOfAtOnce()
{
	QFETCH(bool, heldStopped);
	const QString folder = scratch.filePath(QString::fromUtf8(QTest::currentDataTag()));
	auto clip = createClipRecording();
	QString error;
	QVERIFY2(startClipRecording(
			 *clip,
			 {flasher,
			  {folder, QStringLiteral("{source}"), engineNamingContext(QStringLiteral("Flasher"), false),
			   AudioMode::SceneOrSourceAudio, EncoderChoice::SoftwareX264, FileType::Mkv}},
			 &error),
		 qPrintable(error));
	QVERIFY(QTest::qWaitFor([&clip]() { return clip->lastVideoPacketAt() != 0; }, 60000));
	QVERIFY(QTest::qWaitFor([&clip]() { return QFileInfo(clip->workingFile).size() >= 32 * 1024; }, 60000));
	setMeterTap(*clip, true);
	QVERIFY(clip->meterConnected);
	const std::vector<pid_t> writers = writersIn(clip->workingFolder);
	QCOMPARE(writers.size(), size_t(1));
	QVERIFY(heldStopped ? holdStopped(writers[0]) : kill(writers[0], SIGSTOP) == 0);
	QTest::qWait(1500);
	clip->requestStop();
	QTest::qWait(500);
	QVERIFY(!clip->hasStopped());

	const QString workingFile = clip->workingFile;
	QElapsedTimer letGo;
	letGo.start();
	clip.reset();
	QVERIFY2(letGo.elapsed() < 1000, qPrintable(QString::number(letGo.elapsed())));
	QCOMPARE(stuckOutputCount(), 1);

	QVERIFY(endStuckOutputs(4000));
	QCOMPARE(stuckOutputCount(), 0);
	QVERIFY(writersIn(QFileInfo(workingFile).absolutePath()).empty());
	const MediaInfo media = probeMedia(workingFile);
	QVERIFY2(media.readable, qPrintable(media.error));
	QCOMPARE(media.videoCodec, QStringLiteral("h264"));
}

QTEST_MAIN(TestClipHandover)
#include "test-clip-handover.moc"
