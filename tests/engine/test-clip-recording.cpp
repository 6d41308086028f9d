// SPDX-License-Identifier: GPL-2.0-or-later
// Real clips through OBS's own encoders and writers: started, stopped and
// finalised the way the dock does it, then read back with ffprobe.
#include "engine/audio-capture.hpp"
#include "engine/clip-recording.hpp"
#include "engine/stuck-outputs.hpp"
#include "engine/scene-audio.hpp"
#include "engine/scene-renderer.hpp"
#include "files/take-recovery.hpp"
#include "clip-steps.hpp"
#include "controller-test-access.hpp"
#include "headless-obs.hpp"
#include "media-probe.hpp"
#include "test-sources.hpp"
#include "ui/dock.hpp"

#include <obs.h>
#include <obs.hpp>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Records short clips with real encoders, hands each to a RecordingController, has it finalised
// and then checks the target's state and the file on disk. A test usually calls start(), waits
// while the clip records, moves the clip into a target with adopt() and ends with stopAndFinish();
// the tests of late or stuck outputs go through timedOutClip() instead. The camera source, the
// stage scene and one scratch folder are shared by the tests, so file names must differ from test
// to test and a working folder kept on purpose has to be removed again. FileType is declared as a
// metatype because the data tables carry it in a column.
Q_DECLARE_METATYPE(FileType)

namespace {

// In milliseconds. The length checks below depend on it: everyFileTypeRecordsAPlayableFile() wants
// more than 1.5 s in the file, so a much shorter wait would fail there.
constexpr int recordMs = 2500;

// OBS with its clock moved on at will: a minute's watch ends at once.
struct LaterHost : ObsRecordingHost {
	// Nanoseconds added to the host's clock; 61'000'000'000 moves it on by 61 s.
	int64_t ahead = 0;
	// Adds to the running clock instead of replacing it, so time still passes between two calls.
	int64_t now() override { return ObsRecordingHost::now() + ahead; }
};

constexpr uint32_t cameraAbgr = 0xff3366cc;

// Files the plug-in leaves behind that it should not: working folders and lock markers.
QStringList leftovers(const QString &folder)
{
	QStringList found;
	// The names searched for start with a dot, which makes them hidden on Unix; without
	// QDir::Hidden the iterator would pass over them.
	QDirIterator it(folder, {QStringLiteral(".tandrel*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
			QDirIterator::Subdirectories);
	while (it.hasNext())
		found.append(it.next());
	return found;
}

} // namespace

// Qt Test runs the slots in the order they are declared, all within one libobs session, so what
// one test leaves in the scratch folder is there for the next.
class TestClipRecording : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void everyFileTypeRecordsAPlayableFile_data();
	void everyFileTypeRecordsAPlayableFile();
	void oddSizesRecordOnEvenCanvases();
	void pauseAndResumeKeepOneFile();
	void stopWhilePausedSavesTheFile_data();
	void stopWhilePausedSavesTheFile();
	void aNameTakenBeforeTheMoveGetsTheNextNumber();
	void anOutputThatNeverStopsKeepsItsWorkingFile();
	void anOutputThatStopsLateIsSavedAfterAll();
	void aFinishingClipLetsGoOfItsSources();
	void aRendererForAMissingSceneHasNoSize();
	void failedStartsLeaveNothingBehind();

private:
	// Starts a clip into the scratch folder; null with `error` set on failure.
	std::unique_ptr<ClipRecording> start(obs_source_t *source, FileType type, AudioMode audio,
					     const QString &pattern, QString *error);
	// Stops the target's clip as the dock does and runs the finalisation
	// passes until nothing is pending.
	void stopAndFinish(RecordingController &controller, const QString &uuid);
	// Moves the clip into the controller's target for this source, found by the source's uuid. The
	// reference points into the controller and must not be used after it.
	RecordingTarget &adopt(RecordingController &controller, obs_source_t *source,
			       std::unique_ptr<ClipRecording> clip);
	// A clip of the camera recorded for two seconds whose stop was asked for
	// more than five seconds ago while its output kept running, after the
	// finalisation pass that gave up on it.
	RecordingTarget *timedOutClip(RecordingController &controller, const QString &pattern);

	// Given no canvas size here, unlike the colour sources with sizes of their own; the scene rows
	// expect 1280x720 from this default.
	HeadlessObs obs;
	// Lives as long as the test object, so files saved by earlier tests and rows stay in it.
	QTemporaryDir scratch;
	obs_source_t *camera = nullptr;
	// Holds the camera as its only item. obs_scene_get_source() lends its source without adding a
	// reference, so tests must not release what they get from it.
	obs_scene_t *stage = nullptr;
};

void TestClipRecording::initTestCase()
{
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	// Must come after libobs has started and before the first scene clip, since a renderer is
	// created by its registered id.
	registerSceneRenderer();
	camera = createColorSource("Camera", 640, 360, cameraAbgr);
	stage = obs_scene_create("Stage");
	obs_scene_add(stage, camera);
}

void TestClipRecording::cleanupTestCase()
{
	// The test's own references go before libobs is stopped. The scene's item holds a reference to
	// the camera too, so the camera can go only after both releases.
	obs_scene_release(stage);
	obs_source_release(camera);
	obs.stop();
}

std::unique_ptr<ClipRecording> TestClipRecording::start(obs_source_t *source, FileType type, AudioMode audio,
							const QString &pattern, QString *error)
{
	auto clip = createClipRecording();
	// Whether the source is a scene goes into the naming context, where {type} in a pattern
	// becomes "scene" or "source".
	const bool isScene = obs_source_get_type(source) == OBS_SOURCE_TYPE_SCENE;
	const NamingContext context = engineNamingContext(QString::fromUtf8(obs_source_get_name(source)), isScene);
	// On failure the clip is destroyed on return, and with it the reservation it may have made;
	// only the message in `error` reaches the caller.
	if (!startClipRecording(*clip,
				{source, {scratch.path(), pattern, context, audio, EncoderChoice::SoftwareX264, type}},
				error))
		return nullptr;
	return clip;
}

RecordingTarget &TestClipRecording::adopt(RecordingController &controller, obs_source_t *source,
					  std::unique_ptr<ClipRecording> clip)
{
	const QString uuid = QString::fromUtf8(obs_source_get_uuid(source));
	RecordingTarget &target = ControllerTestAccess::target(controller, uuid);
	target.uuid = uuid;
	// The time passed is that of the adoption. The clip itself started earlier, by as long as the
	// test waited before calling this.
	target.life.begin(std::move(clip), monotonicNow());
	return target;
}

void TestClipRecording::stopAndFinish(RecordingController &controller, const QString &uuid)
{
	// A failing QVERIFY returns from this helper only, not from the test that called it, so
	// callers go on to check the target's detail or its file themselves.
	QVERIFY(stopAndFinishTarget(controller, ControllerTestAccess::target(controller, uuid)));
}

void TestClipRecording::everyFileTypeRecordsAPlayableFile_data()
{
	QTest::addColumn<FileType>("type");
	QTest::addColumn<bool>("scene");
	QTest::addColumn<QString>("fileName");
	// Keep this in the order of the FileType values: the expected names use the row's index, while
	// the test builds its pattern from int(type).
	const struct {
		FileType type;
		const char *name;
	} types[] = {
		{FileType::Mkv, "mkv"},           {FileType::FragmentedMp4, "mp4"},
		{FileType::FragmentedMov, "mov"}, {FileType::HybridMp4, "mp4"},
		{FileType::HybridMov, "mov"},     {FileType::StandardMp4, "mp4"},
		{FileType::StandardMov, "mov"},   {FileType::Flv, "flv"},
		{FileType::MpegTs, "ts"},         {FileType::Hls, "hls/index.m3u8"},
	};
	int index = 0;
	for (const auto &entry : types) {
		for (const bool scene : {false, true}) {
			// The name the pattern must expand to: index 0 with the camera gives
			// "Camera_0_source", and ".mkv" is added below. The last entry gives
			// "Camera_9_source.hls/index.m3u8", a playlist inside a folder.
			const QString base = QStringLiteral("%1_%2_%3")
						     .arg(scene ? QStringLiteral("Stage") : QStringLiteral("Camera"))
						     .arg(index)
						     .arg(scene ? QStringLiteral("scene") : QStringLiteral("source"));
			QTest::addRow("%d %s %s", index, entry.name, scene ? "scene" : "source")
				<< entry.type << scene << base + QLatin1Char('.') + QString::fromUtf8(entry.name);
		}
		// Moves on only after both the source and the scene row, which share one number.
		index++;
	}
}

void TestClipRecording::everyFileTypeRecordsAPlayableFile()
{
	QFETCH(FileType, type);
	QFETCH(bool, scene);
	QFETCH(QString, fileName);
	obs_source_t *source = scene ? obs_scene_get_source(stage) : camera;
	const QString pattern = QStringLiteral("{source}_%1_{type}").arg(int(type));

	QString error;
	QElapsedTimer recorded;
	// Started before the clip, so the time read at the stop also covers the start-up and can serve
	// as an upper bound for the file's length.
	recorded.start();
	auto clip = start(source, type, AudioMode::Silent, pattern, &error);
	QVERIFY2(clip, qPrintable(error));
	QCOMPARE(clip->usesSceneRenderer(), scene);
	// While it records, its working folder says whose take it is and where
	// it goes, should this process end first.
	TakeManifest take;
	QVERIFY(readTakeManifest(clip->workingFolder, &take));
	// Only the part before the first slash is compared, because an HLS take goes to its final
	// place as a folder: "Camera_9_source.hls", not the playlist in it. For the other types this
	// is the whole file name.
	QCOMPARE(take.finalPath, scratch.filePath(fileName.section(QLatin1Char('/'), 0, 0)));
	QCOMPARE(take.targetName, QString::fromUtf8(obs_source_get_name(source)));
	QCOMPARE(take.targetUuid, QString::fromUtf8(obs_source_get_uuid(source)));
	QCOMPARE(take.fileType, type);
	QCOMPARE(take.outcome, TakeOutcome::Open);
	QTest::qWait(recordMs);

	RecordingController controller;

	// Declared after the controller it is given, so it is destroyed first.
	Dock dock(controller);
	RecordingTarget &target = adopt(controller, source, std::move(clip));
	// A busy machine may wake this thread late; the file ends at the stop.
	const double askedToStopAfter = double(recorded.elapsed()) / 1000.0;
	stopAndFinish(controller, target.uuid);
	QVERIFY2(target.detail == QStringLiteral("Saved"), qPrintable(target.detail));
	// Here the whole name counts: for HLS the target points at the playlist inside the folder.
	QCOMPARE(target.filePath, scratch.filePath(fileName));
	QCOMPARE(controller.savedCount(), 1u);
	QVERIFY(target.recordedSeconds >= 1);

	const MediaInfo media = probeMedia(target.filePath);
	QVERIFY2(media.readable, qPrintable(media.error));
	QCOMPARE(media.videoCodec, QStringLiteral("h264"));
	// A source records at its own size, a scene at its canvas's size.
	QCOMPARE(QSize(media.width, media.height), scene ? QSize(1280, 720) : QSize(640, 360));
	// Holds for a silent clip too: AudioMode::Silent still gives the file an audio track.
	QCOMPARE(media.audioCodec, QStringLiteral("aac"));
	// With the stop asked for after 2.6 s, the file must last more than 1.5 s and less than 3.6 s.
	// The lower bound leaves room for an encoder that delivers its first frames late.
	QVERIFY2(media.durationSeconds > 1.5 && media.durationSeconds < askedToStopAfter + 1.0,
		 qPrintable(QStringLiteral("%1 s, stop asked after %2 s")
				    .arg(media.durationSeconds)
				    .arg(askedToStopAfter)));
	// The playlist alone would not play; its segments must have been moved along and lie next to
	// it.
	if (type == FileType::Hls)
		QVERIFY(!QDir(QFileInfo(target.filePath).path()).entryList({QStringLiteral("*.ts")}).isEmpty());
	QVERIFY2(leftovers(scratch.path()).isEmpty(), qPrintable(leftovers(scratch.path()).join(QLatin1Char(' '))));
}

void TestClipRecording::oddSizesRecordOnEvenCanvases()
{
	obs_source_t *odd = createColorSource("Odd", 1279, 719, cameraAbgr);
	QString error;
	auto clip = start(odd, FileType::Mkv, AudioMode::Silent, QStringLiteral("{source}"), &error);
	QVERIFY2(clip, qPrintable(error));
	// The clip remembers the source's real width; only the canvas it records on is rounded up,
	// from 1279x719 to 1280x720.
	QCOMPARE(clip->sourceWidth, 1279u);
	QTest::qWait(1500);
	RecordingController controller;
	Dock dock(controller);
	RecordingTarget &target = adopt(controller, odd, std::move(clip));
	stopAndFinish(controller, target.uuid);
	const MediaInfo media = probeMedia(target.filePath);
	QVERIFY2(media.readable, qPrintable(target.detail + media.error));
	QCOMPARE(QSize(media.width, media.height), QSize(1280, 720));

	double mean = 0;
	double peak = 0;
	// Silence is encoded like other audio, so the track is measured instead of expected to be
	// missing.
	QVERIFY(measureAudio(target.filePath, &mean, &peak));
	QVERIFY2(peak < -80, qPrintable(QStringLiteral("a silent clip peaks at %1 dB").arg(peak)));
	obs_source_release(odd);
}

void TestClipRecording::pauseAndResumeKeepOneFile()
{
	QString error;
	auto clip = start(camera, FileType::Mkv, AudioMode::Silent, QStringLiteral("Paused take"), &error);
	QVERIFY2(clip, qPrintable(error));
	ClipRecording &recording = *clip;
	// Zero means no video packet has arrived yet. Waiting for one makes sure the pause meets an
	// output that is really recording.
	QVERIFY(QTest::qWaitFor([&recording]() { return recording.lastVideoPacketAt() != 0; }, 5000));
	recording.setPaused(true);
	QTest::qWait(1500);
	// Taken after the pause and just before the resume. A packet time left from before the pause
	// would be about 1.5 s older and fail the comparison.
	const int64_t beforeResume = monotonicNow();
	recording.setPaused(false);
	QVERIFY2(recording.lastVideoPacketAt() >= beforeResume, "the stall clock restarts at the resume");
	QTest::qWait(1000);

	RecordingController controller;

	Dock dock(controller);
	RecordingTarget &target = adopt(controller, camera, std::move(clip));
	stopAndFinish(controller, target.uuid);
	QCOMPARE(target.detail, QStringLiteral("Saved"));
	// A resume that began a second file would leave another entry starting with the same name.
	QCOMPARE(QDir(scratch.path()).entryList({QStringLiteral("Paused take*")}).size(), 1);
	const MediaInfo media = probeMedia(target.filePath);
	QVERIFY2(media.readable, qPrintable(media.error));
}

void TestClipRecording::stopWhilePausedSavesTheFile_data()
{
	QTest::addColumn<FileType>("type");
	QTest::addColumn<QString>("name");
	QTest::newRow("mkv") << FileType::Mkv << QStringLiteral("Stopped paused mkv");
	// Its index is written only when the writer stops.
	QTest::newRow("standard mp4") << FileType::StandardMp4 << QStringLiteral("Stopped paused mp4");
	// Another mp4 that is finished in a different way from the standard one.
	QTest::newRow("hybrid mp4") << FileType::HybridMp4 << QStringLiteral("Stopped paused hybrid");
}

// A clip stopped during a pause is finished and saved, and the paused time
// is not in it.
void TestClipRecording::stopWhilePausedSavesTheFile()
{
	QFETCH(FileType, type);
	QFETCH(QString, name);
	QString error;
	auto clip = start(camera, type, AudioMode::SceneOrSourceAudio, name, &error);
	QVERIFY2(clip, qPrintable(error));
	ClipRecording &recording = *clip;
	QVERIFY(QTest::qWaitFor([&recording]() { return recording.lastVideoPacketAt() != 0; }, 5000));
	QTest::qWait(2000);
	// The clip is never resumed: the stop below has to work on an output that is still paused.
	recording.setPaused(true);
	QTest::qWait(3000);

	RecordingController controller;

	Dock dock(controller);
	RecordingTarget &target = adopt(controller, camera, std::move(clip));
	stopAndFinish(controller, target.uuid);
	QCOMPARE(target.detail, QStringLiteral("Saved"));
	const MediaInfo media = probeMedia(target.filePath);
	QVERIFY2(media.readable, qPrintable(media.error));
	// About 2 s were recorded and 3 s paused. A file that counted the pause would last about 5 s,
	// well beyond the 3.5 s limit.
	QVERIFY2(media.durationSeconds > 1.0 && media.durationSeconds < 3.5,
		 qPrintable(QStringLiteral("%1 s for 2 s recorded and 3 s paused").arg(media.durationSeconds)));
}

void TestClipRecording::aNameTakenBeforeTheMoveGetsTheNextNumber()
{
	QString error;
	auto clip = start(camera, FileType::Mkv, AudioMode::Silent, QStringLiteral("Taken"), &error);
	QVERIFY2(clip, qPrintable(error));
	// The name was chosen and reserved at the start, before the other file exists, so the clash
	// can only be noticed when the finished take is moved.
	const QString reserved = clip->reservation.finalPath();
	QCOMPARE(QFileInfo(reserved).fileName(), QStringLiteral("Taken.mkv"));

	// Someone else writes a file at the reserved name while the clip records.
	QFile intruder(reserved);
	QVERIFY(intruder.open(QIODevice::WriteOnly));
	intruder.write("not ours");
	intruder.close();
	QTest::qWait(1500);

	RecordingController controller;

	Dock dock(controller);
	RecordingTarget &target = adopt(controller, camera, std::move(clip));
	stopAndFinish(controller, target.uuid);
	QCOMPARE(target.detail, QStringLiteral("Saved"));
	// The next free number is taken instead of replacing the file that is in the way.
	QCOMPARE(target.filePath, scratch.filePath(QStringLiteral("Taken (2).mkv")));
	// The same QFile is opened again, now for reading, to show that the other file's content was
	// left alone.
	QVERIFY(intruder.open(QIODevice::ReadOnly));
	QCOMPARE(intruder.readAll(), QByteArray("not ours"));
	QVERIFY(probeMedia(target.filePath).readable);
	QVERIFY(leftovers(scratch.path()).isEmpty());
}

RecordingTarget *TestClipRecording::timedOutClip(RecordingController &controller, const QString &pattern)
{
	QString error;
	auto clip = start(camera, FileType::Mkv, AudioMode::Silent, pattern, &error);
	if (!clip) {
		// QVERIFY cannot be used here: it returns without a value, and this function returns a
		// pointer. The caller checks for null.
		qWarning("%s", qPrintable(error));
		return nullptr;
	}
	QTest::qWait(2000);
	RecordingTarget &target = adopt(controller, camera, std::move(clip));
	// Tells only the target's life about a stop, dated 5.1 s back to be past the five-second
	// limit. The clip's own requestStop() is not called, so its output keeps running.
	target.life.requestStop(monotonicNow() - 5'100'000'000);
	// The pass returns true while something is still pending. Having given up on the clip it
	// returns false, and only then does the caller get the target.
	return controller.finishStoppedRecordings(true) ? nullptr : &target;
}

void TestClipRecording::anOutputThatNeverStopsKeepsItsWorkingFile()
{
	// Declared before the controller, which is given a pointer to it, so that it is destroyed
	// after the controller.
	LaterHost host;
	RecordingController controller{&host};
	Dock dock(controller);
	RecordingTarget *timedOut = timedOutClip(controller, QStringLiteral("Stuck"));
	QVERIFY(timedOut);
	RecordingTarget &target = *timedOut;
	// Copied now, because lateClip() is null by the time the file is checked.
	const QString workingFile = target.life.lateClip()->workingFile;

	QVERIFY(target.life.needsAttention());
	// After the limit the clip is no longer the target's current one; it is reached through
	// lateClip() while its output is still watched.
	QVERIFY(!target.life.clip());
	QCOMPARE(target.filePath, workingFile);
	QCOMPARE(target.detail, QStringLiteral("File did not finish in time\nCheck the working file at %1")
					.arg(QDir::toNativeSeparators(workingFile)));
	// Its output is watched a minute more; when that ends it is let go of
	// on a thread of its own, without holding this one, and its writer
	// closes the file where the card says.
	QVERIFY(target.life.lateClip());
	// Past the minute's watch by one second.
	host.ahead = 61'000'000'000;
	QVERIFY(!controller.finishStoppedRecordings(true));
	QVERIFY(!target.life.lateClip());
	QVERIFY(target.life.needsAttention());
	// The release runs on another thread, so the file is read only after the count is back to
	// zero. Probing it earlier could meet a file still being written.
	QVERIFY(QTest::qWaitFor([]() { return stuckOutputCount() == 0; }, 60000));
	QVERIFY2(QFileInfo(workingFile).size() > 0, "the working file is kept for the user");
	QVERIFY(probeMedia(workingFile).readable);
	// Neither the final file nor its lock marker may remain, so the name is free for a later take.
	QVERIFY(!QFileInfo::exists(scratch.filePath(QStringLiteral("Stuck.mkv"))));
	QVERIFY(!QFileInfo::exists(scratch.filePath(QStringLiteral("Stuck.mkv.tandrel.lock"))));
	// The user was told, so no later start moves it behind their back.
	TakeManifest take;
	QVERIFY(readTakeManifest(QFileInfo(workingFile).path(), &take));
	QCOMPARE(take.outcome, TakeOutcome::NeedsAttention);
	// Recovery skips a take marked NeedsAttention: it reports nothing for the folder, and the
	// working file checked next is still in its place.
	QVERIFY(recoverTakes({scratch.path()}).isEmpty());
	QVERIFY(QFileInfo(workingFile).size() > 0);
	// Removed by hand, because later tests expect no working folder in the shared scratch folder.
	QVERIFY(QDir(QFileInfo(workingFile).path()).removeRecursively());
}

// Past the limit the card says it needs attention; an output that stops
// within the minute after is saved under its name all the same.
void TestClipRecording::anOutputThatStopsLateIsSavedAfterAll()
{
	RecordingController controller;
	Dock dock(controller);
	RecordingTarget *timedOut = timedOutClip(controller, QStringLiteral("Slow"));
	QVERIFY(timedOut);
	RecordingTarget &target = *timedOut;
	QVERIFY(target.life.needsAttention());
	QVERIFY(target.life.lateClip());

	// Only now is the output itself asked to stop; timedOutClip() had told nobody but the target's
	// life.
	target.life.lateClip()->requestStop();
	QVERIFY(QTest::qWaitFor(
		[&controller, &target]() {
			// The finalisation pass runs at each poll, as it is what picks up the stopped output.
			// The wait ends when the target has neither a late nor a current clip.
			controller.finishStoppedRecordings(true);
			return !target.life.lateClip() && !target.life.clip();
		},
		60000));
	QVERIFY2(target.detail == QStringLiteral("Saved"), qPrintable(target.detail));
	// Saving takes back the earlier warning, and the take counts as saved once.
	QVERIFY(!target.life.needsAttention());
	QCOMPARE(target.filePath, scratch.filePath(QStringLiteral("Slow.mkv")));
	QCOMPARE(controller.savedCount(), 1u);
	const MediaInfo media = probeMedia(target.filePath);
	QVERIFY2(media.readable, qPrintable(media.error));
	QVERIFY(leftovers(scratch.path()).isEmpty());
	QVERIFY(QFile::remove(target.filePath));
}

// A scene collection is cleared only when nobody holds its sources: a clip
// finishing through the switch lets go of its scene, the scene's sources and
// their audio, and still saves what it recorded up to its stop.
void TestClipRecording::aFinishingClipLetsGoOfItsSources()
{
	registerToneSource();
	obs_source_t *color = createColorSource("Switching colour", 320, 180, cameraAbgr);
	obs_source_t *tone = obs_source_create(toneSourceId, "Switching tone", nullptr, nullptr);
	obs_scene_t *scene = obs_scene_create("Switching");
	obs_scene_add(scene, color);
	obs_scene_add(scene, tone);
	obs_source_t *sceneSource = obs_scene_get_source(scene);
	// Weak references do not keep the sources alive, so they can show when the last real holder
	// has let go. They are taken while the sources surely exist.
	obs_weak_source_t *weakScene = obs_source_get_weak_source(sceneSource);
	obs_weak_source_t *weakColor = obs_source_get_weak_source(color);
	obs_weak_source_t *weakTone = obs_source_get_weak_source(tone);

	QString error;
	auto clip =
		start(sceneSource, FileType::Mkv, AudioMode::SceneOrSourceAudio, QStringLiteral("Switching"), &error);
	QVERIFY2(clip, qPrintable(error));
	QTest::qWait(recordMs);
	RecordingController controller;
	Dock dock(controller);
	RecordingTarget &target = adopt(controller, sceneSource, std::move(clip));
	// Both are told: the life, so that finalisation expects the stop, and the clip, so that its
	// output really ends.
	target.life.requestStop(monotonicNow());
	target.life.clip()->requestStop();
	// Called after the stop was asked for, so that the take is not cut short by losing its picture
	// and sound first.
	target.life.clip()->releaseSources();
	// Marks the sources as removed, which asks other holders to drop them, before the test gives
	// up its own references below.
	obs_source_remove(sceneSource);
	obs_source_remove(color);
	obs_source_remove(tone);
	obs_scene_release(scene);
	obs_source_release(color);
	obs_source_release(tone);

	// A weak reference gives no strong one once its source is gone. A strong one that is obtained
	// is released on return, so asking does not keep the source alive.
	const auto gone = [](obs_weak_source_t *weak) {
		OBSSourceAutoRelease strong = obs_weak_source_get_source(weak);
		return !strong;
	};
	// Checked before the passes below are run to finish the clip: the sources must go while it is
	// still finishing, not because it is done.
	QVERIFY2(QTest::qWaitFor([&]() { return gone(weakScene) && gone(weakColor) && gone(weakTone); }, 10000),
		 "the scene and its sources are destroyed while the clip finishes");
	QVERIFY(QTest::qWaitFor([&controller]() { return !controller.finishStoppedRecordings(false); }, 120000));
	obs_weak_source_release(weakScene);
	obs_weak_source_release(weakColor);
	obs_weak_source_release(weakTone);

	QVERIFY2(target.detail == QStringLiteral("Saved"), qPrintable(target.detail));
	const MediaInfo media = probeMedia(target.filePath);
	QVERIFY2(media.readable, qPrintable(media.error));
	QCOMPARE(media.audioCodec, QStringLiteral("aac"));
	// With recordMs at 2500 the file must last between 1.9 s and 3.5 s.
	QVERIFY2(media.durationSeconds > recordMs / 1000.0 - 0.6 && media.durationSeconds < recordMs / 1000.0 + 1.0,
		 qPrintable(QString::number(media.durationSeconds)));
	QVERIFY(QFile::remove(target.filePath));
}

void TestClipRecording::aRendererForAMissingSceneHasNoSize()
{
	obs_data_t *settings = obs_data_create();
	// A well-formed uuid that no source of this test is given, so the lookup finds no scene.
	obs_data_set_string(settings, "scene", "00000000-0000-4000-8000-000000000000");
	obs_source_t *renderer = obs_source_create_private(sceneRendererId, "Orphan", settings);
	obs_data_release(settings);
	QVERIFY(renderer);
	QCOMPARE(obs_source_get_width(renderer), 0u);
	obs_source_release(renderer);

	// A renderer of a real scene keeps the scene showing while it lives.
	obs_source_t *scene = obs_scene_get_source(stage);
	settings = obs_data_create();
	obs_data_set_string(settings, "scene", obs_source_get_uuid(scene));
	renderer = obs_source_create_private(sceneRendererId, "Stage renderer", settings);
	obs_data_release(settings);
	// The renderer has no size of its own and reports that of the scene it finds.
	QCOMPARE(obs_source_get_width(renderer), obs_source_get_width(scene));
	QVERIFY(obs_source_get_width(renderer) > 0);
	// No display shows the stage here, so the renderer alone accounts for this; the wait after its
	// release confirms it.
	QVERIFY(obs_source_showing(scene));
	obs_source_release(renderer);
	// libobs destroys released sources on a task thread of its own.
	QVERIFY(QTest::qWaitFor([scene]() { return !obs_source_showing(scene); }, 3000));
}

void TestClipRecording::failedStartsLeaveNothingBehind()
{
	struct Case {
		const char *name;
		QString folder;
		const char *message;
	};
	QTemporaryDir local;
	// A plain file at this path makes it impossible to create the folder "file/sub" used by the
	// second case.
	const QString blockedFolder = local.filePath(QStringLiteral("file"));
	QFile blocker(blockedFolder);
	QVERIFY(blocker.open(QIODevice::WriteOnly));
	blocker.close();
	const Case cases[] = {
		{"relative folder", QStringLiteral("relative"),
		 "Could not create a unique recording in the output folder."},
		{"folder below a file", blockedFolder + QStringLiteral("/sub"),
		 "Could not create a unique recording in the output folder."},
	};
	for (const Case &c : cases) {
		auto clip = createClipRecording();
		// Filled beforehand to show that a failed start replaces an older message instead of
		// adding to it or leaving it.
		QString error = QStringLiteral("older message");
		QVERIFY(!startClipRecording(
			*clip,
			{camera,
			 {c.folder, QStringLiteral("x"), engineNamingContext(QStringLiteral("C"), false),
			  AudioMode::Silent, EncoderChoice::SoftwareX264, FileType::Mkv}},
			&error));
		QCOMPARE(error, QString::fromUtf8(c.message));
	}

	// A source that has no video yet: the reservation was made, and is released.
	// An image source without an image has no size yet.
	obs_source_t *empty = obs_source_create("image_source", "Empty", nullptr, nullptr);
	{
		// The enclosing block ends this clip's life before the lock marker is looked for again.
		auto clip = createClipRecording();
		QString error;
		QVERIFY(!startClipRecording(
			*clip,
			{empty,
			 {local.path(), QStringLiteral("Empty"), engineNamingContext(QStringLiteral("Empty"), false),
			  AudioMode::Silent, EncoderChoice::SoftwareX264, FileType::Mkv}},
			&error));
		QCOMPARE(
			error,
			QStringLiteral("Waiting for the source to supply video. Activate it or check its properties."));
		// The failed start keeps its reservation for as long as the clip object lives; the marker
		// goes with the clip at the end of the block.
		QVERIFY(QFileInfo::exists(local.filePath(QStringLiteral("Empty.mkv.tandrel.lock"))));
	}
	QVERIFY(!QFileInfo::exists(local.filePath(QStringLiteral("Empty.mkv.tandrel.lock"))));
	obs_source_release(empty);
	QVERIFY(leftovers(local.path()).isEmpty());
}

// Also creates the application object, whose events QTest::qWait() and qWaitFor() keep serving
// while a clip records or finishes.
QTEST_MAIN(TestClipRecording)
#include "test-clip-recording.moc"
