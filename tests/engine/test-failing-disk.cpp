// SPDX-License-Identifier: GPL-2.0-or-later
// Real clips onto a file system that fails under them: a small tmpfs that
// fills up mid-take; an output folder renamed, removed or unmounted while a
// take is written into it, or read-only when the take is saved; and a FUSE
// file system without the no-replace rename. The test takes a mount
// namespace of its own, so its mounts end with it; without the right to
// mount it is skipped.
#include "engine/clip-recording.hpp"
#include "engine/scene-renderer.hpp"
#include "engine/stuck-outputs.hpp"
#include "clip-steps.hpp"
#include "controller-test-access.hpp"
#include "headless-obs.hpp"
#include "media-probe.hpp"
#include "test-sources.hpp"
#include "ui/dock.hpp"

#include <obs.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// Decided before any thread starts: a process with threads cannot take a
// mount namespace of its own.
bool ownMountNamespace = false;

bool enterPrivateMountNamespace()
{
	if (unshare(CLONE_NEWNS) != 0)
		return false;
	// Inside a chroot "/" may not be a mount point; the namespace the
	// chroot runs in keeps its mounts private already.
	mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
	return true;
}

bool mountTmpfs(const QString &folder, const char *size)
{
	const QByteArray options = QByteArray("size=") + size + ",mode=0755";
	return mount("tandrel-test", folder.toUtf8().constData(), "tmpfs", 0, options.constData()) == 0;
}

// Fills the file system of `folder` until `keepBytes` are left.
bool fillLeaving(const QString &folder, qint64 keepBytes)
{
	struct statvfs fs;
	if (statvfs(folder.toUtf8().constData(), &fs) != 0)
		return false;
	const qint64 freeBytes = qint64(fs.f_bavail) * qint64(fs.f_frsize);
	QFile filler(folder + QStringLiteral("/filler"));
	if (!filler.open(QIODevice::WriteOnly))
		return false;
	const QByteArray block(4096, 'x');
	for (qint64 written = 0; written + keepBytes < freeBytes; written += block.size()) {
		if (filler.write(block) != block.size())
			return false;
	}
	return filler.flush();
}

// What happens to the output folder, and when.
enum class FolderFault {
	RenamedMidTake,
	// Renamed, and a new folder made under the old name before the save.
	RenamedAndMadeAgain,
	RemovedMidTake,
	UnmountedMidTake,
	ReadOnlyAtSave,
	// bindfs: a FUSE file system that refuses the no-replace rename, as
	// NFS and most FUSE file systems do.
	NoReplaceRenameMissing,
	NameTakenWithoutNoReplaceRename,
};

bool onBindfs(FolderFault fault)
{
	return fault == FolderFault::NoReplaceRenameMissing || fault == FolderFault::NameTakenWithoutNoReplaceRename;
}

// The output folder for a trial: a tmpfs of its own where the fault is a
// mount's, a bindfs view of a plain folder, or a plain folder.
bool prepareOutputFolder(FolderFault fault, const QString &takes)
{
	if (!QDir().mkpath(takes))
		return false;
	if (fault == FolderFault::UnmountedMidTake)
		return mountTmpfs(takes, "64m");
	if (!onBindfs(fault))
		return true;
	const QString store = takes + QStringLiteral("-store");
	return QDir().mkpath(store) &&
	       QProcess::execute(QStringLiteral("bindfs"), {QStringLiteral("--no-allow-other"), store, takes}) == 0;
}

bool applyMidTakeFault(FolderFault fault, const QString &takes)
{
	switch (fault) {
	case FolderFault::RenamedMidTake:
		return QDir().rename(takes, takes + QStringLiteral("-renamed"));
	case FolderFault::RenamedAndMadeAgain:
		return QDir().rename(takes, takes + QStringLiteral("-renamed")) && QDir().mkdir(takes);
	case FolderFault::RemovedMidTake:
		return QDir(takes).removeRecursively();
	case FolderFault::UnmountedMidTake:
		return umount2(takes.toUtf8().constData(), MNT_DETACH) == 0;
	default:
		return true;
	}
}

// Faults that come after the writer has closed the file, before the save.
bool applyFaultBeforeSave(FolderFault fault, const QString &takes, const QString &reserved, const QByteArray &earlier)
{
	if (fault == FolderFault::ReadOnlyAtSave) {
		// A file system with files open for writing (the reservation's
		// lock marker) cannot be remounted read-only; a read-only mount of
		// the folder over it turns every new change there read-only all
		// the same.
		const QByteArray path = takes.toUtf8();
		return mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0 &&
		       mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
	}
	if (fault == FolderFault::NameTakenWithoutNoReplaceRename) {
		QFile squatter(reserved);
		return squatter.open(QIODevice::WriteOnly) && squatter.write(earlier) == earlier.size();
	}
	return true;
}

bool isMountPoint(const QString &folder)
{
	struct stat inside = {};
	struct stat above = {};
	return stat(folder.toUtf8().constData(), &inside) == 0 &&
	       stat((folder + QStringLiteral("/..")).toUtf8().constData(), &above) == 0 &&
	       inside.st_dev != above.st_dev;
}

} // namespace

Q_DECLARE_METATYPE(FolderFault)

class TestFailingDisk : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void aDiskThatFillsUpNeedsAttention_data();
	void aDiskThatFillsUpNeedsAttention();
	void aFolderThatFailsUnderATakeIsSavedOrReported_data();
	void aFolderThatFailsUnderATakeIsSavedOrReported();
	void aReadOnlyFolderRefusesTheStart();
	void aWriterInsideObsOnADiskThatStopsAnsweringIsLetGoOf();

private:
	HeadlessObs obs{CanvasSize{320, 180}};
	QTemporaryDir scratch;
	obs_source_t *tone = nullptr;
	obs_source_t *camera = nullptr;
	obs_scene_t *stage = nullptr;
};

void TestFailingDisk::initTestCase()
{
	if (!ownMountNamespace)
		QSKIP("needs a mount namespace of its own (root, as in CI and scripts/in-env)");
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	registerSceneRenderer();
	registerToneSource();
	camera = createColorSource("Camera", 320, 180, 0xff3366cc);
	tone = obs_source_create(toneSourceId, "Tone", nullptr, nullptr);
	stage = obs_scene_create("Stage");
	obs_scene_add(stage, camera);
	obs_scene_add(stage, tone);
}

void TestFailingDisk::cleanupTestCase()
{
	obs_scene_release(stage);
	obs_source_release(tone);
	obs_source_release(camera);
	obs.stop();
}

void TestFailingDisk::aDiskThatFillsUpNeedsAttention_data()
{
	QTest::addColumn<FileType>("type");
	// The room left on the disk, how long the take runs, and how much of
	// that its file may still play.
	QTest::addColumn<int>("roomKb");
	QTest::addColumn<int>("recordMs");
	QTest::addColumn<double>("playsUnderSeconds");
	QTest::addColumn<QString>("reason");
	const QString full = QStringLiteral("The disk is full. The recording is incomplete.");
	const QString noRoom = QStringLiteral("The disk has no room left. The recording may be incomplete.");
	QTest::newRow("mkv") << FileType::Mkv << 96 << 8000 << 2.0 << full;
	QTest::newRow("fragmented mp4") << FileType::FragmentedMp4 << 96 << 8000 << 2.0 << full;
	QTest::newRow("mpeg-ts") << FileType::MpegTs << 96 << 8000 << 2.0 << full;
	// A take too small for the count of bytes its writer was sent to tell
	// (the soak's seed 1, take 4): every frame is on disk, the index that
	// comes after them is not, and no player opens the file.
	QTest::newRow("standard mp4, no room for its index") << FileType::StandardMp4 << 24 << 1500 << 0.0 << full;
	// A small take in a container that adds much to what its writer is sent
	// (the soak's seed 101, take 17: three MPEG-TS takes "saved", each
	// holding half of what was recorded): only the disk left without room
	// tells.
	QTest::newRow("mpeg-ts, a small take") << FileType::MpegTs << 24 << 1500 << 0.0 << noRoom;
}

void TestFailingDisk::aDiskThatFillsUpNeedsAttention()
{
	QFETCH(FileType, type);
	QFETCH(int, roomKb);
	QFETCH(int, recordMs);
	QFETCH(double, playsUnderSeconds);
	QFETCH(QString, reason);
	const QString disk = scratch.filePath(QStringLiteral("disk-%1").arg(int(type)));
	QVERIFY(QDir().mkpath(disk));
	QVERIFY(mountTmpfs(disk, "2m"));
	QVERIFY(fillLeaving(disk, roomKb * 1024));

	auto clip = createClipRecording();
	QString error;
	obs_source_t *source = obs_scene_get_source(stage);
	QVERIFY2(startClipRecording(
			 *clip,
			 {source,
			  {disk, QStringLiteral("{scene}"), engineNamingContext(QStringLiteral("Stage"), true),
			   AudioMode::SceneOrSourceAudio, EncoderChoice::SoftwareX264, type}},
			 &error),
		 qPrintable(error));
	QTest::qWait(recordMs);

	RecordingController controller;

	Dock dock(controller);
	RecordingTarget &target = ControllerTestAccess::target(controller, QStringLiteral("stage"));
	target.life.begin(std::move(clip), monotonicNow());
	QVERIFY(stopAndFinishTarget(controller, target));
	QVERIFY2(target.life.needsAttention(), qPrintable(target.detail));
	QVERIFY(!target.life.isSaved());
	QCOMPARE(controller.savedCount(), 0u);
	QCOMPARE(target.detail, reason + QStringLiteral("\nCheck the working file at %1")
						 .arg(QDir::toNativeSeparators(target.filePath)));
	QVERIFY2(target.filePath.contains(QStringLiteral("/.tandrel-")), qPrintable(target.filePath));
	QVERIFY2(QFileInfo(target.filePath).size() > 0, "the working file the card names is kept");
	// What it holds is short of what was recorded: that is what the card
	// must not call saved.
	const MediaInfo media = probeMedia(target.filePath);
	QVERIFY2(media.durationSeconds < target.recordedSeconds - playsUnderSeconds,
		 qPrintable(QStringLiteral("%1 s of %2 s").arg(media.durationSeconds).arg(target.recordedSeconds)));
	umount2(disk.toUtf8().constData(), MNT_DETACH);
}

void TestFailingDisk::aFolderThatFailsUnderATakeIsSavedOrReported_data()
{
	QTest::addColumn<FolderFault>("fault");
	QTest::addColumn<FileType>("type");
	// Empty: saved under its reserved name.
	QTest::addColumn<QString>("reason");
	// Where the working file the card names must be; empty: it names none.
	QTest::addColumn<QString>("keptUnder");
	const QString moved = QStringLiteral("The output folder was moved or renamed during the recording.");
	const QString gone = QStringLiteral("The output folder was removed, or its drive unmounted, during the "
					    "recording. The recording could not be saved.");
	QTest::newRow("renamed, mkv") << FolderFault::RenamedMidTake << FileType::Mkv << moved
				      << QStringLiteral("takes-renamed/.tandrel-");
	QTest::newRow("renamed, hls") << FolderFault::RenamedMidTake << FileType::Hls << moved
				      << QStringLiteral("takes-renamed/.tandrel-");
	QTest::newRow("renamed and made again, mkv")
		<< FolderFault::RenamedAndMadeAgain << FileType::Mkv << QString() << QString();
	QTest::newRow("removed, mkv") << FolderFault::RemovedMidTake << FileType::Mkv << gone << QString();
	QTest::newRow("unmounted, fragmented mp4")
		<< FolderFault::UnmountedMidTake << FileType::FragmentedMp4 << gone << QString();
	QTest::newRow("read-only at the save, mkv")
		<< FolderFault::ReadOnlyAtSave << FileType::Mkv
		<< QStringLiteral("Could not save the recording under its name: Read-only file system")
		<< QStringLiteral("takes/.tandrel-");
	QTest::newRow("no no-replace rename, mkv")
		<< FolderFault::NoReplaceRenameMissing << FileType::Mkv << QString() << QString();
	QTest::newRow("no no-replace rename, hls")
		<< FolderFault::NoReplaceRenameMissing << FileType::Hls << QString() << QString();
	QTest::newRow("no no-replace rename, name taken meanwhile")
		<< FolderFault::NameTakenWithoutNoReplaceRename << FileType::Mkv << QString() << QString();
}

void TestFailingDisk::aFolderThatFailsUnderATakeIsSavedOrReported()
{
	QFETCH(FolderFault, fault);
	QFETCH(FileType, type);
	QFETCH(QString, reason);
	QFETCH(QString, keptUnder);
	if (onBindfs(fault) && QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty())
		QSKIP("bindfs is not installed");
	static int trial = 0;
	const QString disk = scratch.filePath(QStringLiteral("folder-%1").arg(++trial));
	const QString takes = disk + QStringLiteral("/takes");
	QVERIFY(prepareOutputFolder(fault, takes));

	auto clip = createClipRecording();
	QString error;
	QVERIFY2(startClipRecording(
			 *clip,
			 {obs_scene_get_source(stage),
			  {takes, QStringLiteral("{scene}"), engineNamingContext(QStringLiteral("Stage"), true),
			   AudioMode::SceneOrSourceAudio, EncoderChoice::SoftwareX264, type}},
			 &error),
		 qPrintable(error));
	const QString reserved = clip->savedPath();
	QTest::qWait(3000);
	QVERIFY(applyMidTakeFault(fault, takes));
	// The writer goes on writing after the fault.
	QTest::qWait(2000);

	RecordingController controller;

	Dock dock(controller);
	RecordingTarget &target = ControllerTestAccess::target(controller, QStringLiteral("stage"));
	target.life.begin(std::move(clip), monotonicNow());
	const QByteArray earlier("a file that was there first");
	QVERIFY(stopAndFinishTarget(controller, target,
				    [&]() { return applyFaultBeforeSave(fault, takes, reserved, earlier); }));

	if (reason.isEmpty()) {
		QVERIFY2(!target.life.needsAttention(), qPrintable(target.detail));
		QCOMPARE(controller.savedCount(), 1u);
		QVERIFY2(!target.filePath.contains(QStringLiteral(".tandrel-")), qPrintable(target.filePath));
	} else {
		QVERIFY(target.life.needsAttention());
		QCOMPARE(controller.savedCount(), 0u);
		QCOMPARE(target.detail.section(QLatin1Char('\n'), 0, 0), reason);
		QCOMPARE(target.filePath.isEmpty(), keptUnder.isEmpty());
		if (!keptUnder.isEmpty())
			QVERIFY2(target.filePath.startsWith(disk + QLatin1Char('/') + keptUnder),
				 qPrintable(target.filePath));
	}
	if (fault == FolderFault::NameTakenWithoutNoReplaceRename) {
		QFile squatter(reserved);
		QVERIFY(squatter.open(QIODevice::ReadOnly));
		QCOMPARE(squatter.readAll(), earlier);
		QCOMPARE(QFileInfo(target.filePath).fileName(), QStringLiteral("Stage (2).mkv"));
	} else if (reason.isEmpty()) {
		QCOMPARE(target.filePath, reserved);
	}
	// Whatever the card names holds the whole take; an HLS writer writes
	// each segment by its path, so a moved HLS take broke off at the move.
	if (!target.filePath.isEmpty() && !(type == FileType::Hls && fault == FolderFault::RenamedMidTake)) {
		const MediaInfo media = probeMedia(target.filePath);
		QVERIFY2(media.readable, qPrintable(media.error));
		QVERIFY2(
			media.durationSeconds > target.recordedSeconds - 1.5,
			qPrintable(
				QStringLiteral("%1 s of %2 s").arg(media.durationSeconds).arg(target.recordedSeconds)));
		qInfo("%s: %.1f s of %lld s recorded, at %s", QTest::currentDataTag(), media.durationSeconds,
		      static_cast<long long>(target.recordedSeconds), qPrintable(target.filePath));
	}
	umount2(takes.toUtf8().constData(), MNT_DETACH);
}

// A folder that is read-only from the start: no take begins, and nothing
// is left there.
void TestFailingDisk::aReadOnlyFolderRefusesTheStart()
{
	const QString takes = scratch.filePath(QStringLiteral("read-only/takes"));
	QVERIFY(QDir().mkpath(takes));
	QVERIFY(mountTmpfs(takes, "1m"));
	QVERIFY(mount(nullptr, takes.toUtf8().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
	auto clip = createClipRecording();
	QString error;
	QVERIFY(!startClipRecording(
		*clip,
		{obs_scene_get_source(stage),
		 {takes, QStringLiteral("{scene}"), engineNamingContext(QStringLiteral("Stage"), true),
		  AudioMode::SceneOrSourceAudio, EncoderChoice::SoftwareX264, FileType::Mkv}},
		&error));
	QCOMPARE(error, QStringLiteral("Could not create a unique recording in the output folder."));
	QVERIFY(QDir(takes).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
	umount2(takes.toUtf8().constData(), MNT_DETACH);
}

// OBS's hybrid MP4 writer runs inside OBS and reports its stop before it has
// written the file's end; on a disk that stops answering (a FUSE file system
// whose server is stopped, as a network share whose server went away) that
// end, and so releasing its output, waits for the disk. Letting go of the
// clip, as OBS's exit does once its wait is over, returns at once; the
// release is counted for the exit's bounded wait, and ends once the disk
// answers again, the take then whole in its working folder.
void TestFailingDisk::aWriterInsideObsOnADiskThatStopsAnsweringIsLetGoOf()
{
	if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty())
		QSKIP("bindfs is not installed");
	const QString takes = scratch.filePath(QStringLiteral("stopped-disk/takes"));
	const QString store = takes + QStringLiteral("-store");
	QVERIFY(QDir().mkpath(takes) && QDir().mkpath(store));
	QProcess server;
	server.start(QStringLiteral("bindfs"),
		     {QStringLiteral("-f"), QStringLiteral("--no-allow-other"), store, takes});
	QVERIFY(server.waitForStarted());
	QVERIFY(QTest::qWaitFor([&takes]() { return isMountPoint(takes); }, 10000));

	auto clip = createClipRecording();
	QString error;
	QVERIFY2(startClipRecording(
			 *clip,
			 {obs_scene_get_source(stage),
			  {takes, QStringLiteral("{scene}"), engineNamingContext(QStringLiteral("Stage"), true),
			   AudioMode::SceneOrSourceAudio, EncoderChoice::SoftwareX264, FileType::HybridMp4}},
			 &error),
		 qPrintable(error));
	QTest::qWait(3000);
	QVERIFY(kill(pid_t(server.processId()), SIGSTOP) == 0);
	QTest::qWait(500);
	clip->requestStop();
	// The writer's report of its stop comes before the file's end.
	QVERIFY(QTest::qWaitFor([&clip]() { return clip->hasStopped(); }, 10000));
	QTest::qWait(500);

	const QString workingFile = clip->workingFile;
	QElapsedTimer letGo;
	letGo.start();
	clip.reset();
	QVERIFY2(letGo.elapsed() < 1000, qPrintable(QString::number(letGo.elapsed())));
	QCOMPARE(stuckOutputCount(), 1);
	QTest::qWait(1000);
	QCOMPARE(stuckOutputCount(), 1);

	QVERIFY(kill(pid_t(server.processId()), SIGCONT) == 0);
	QVERIFY(endStuckOutputs(20000));
	QCOMPARE(stuckOutputCount(), 0);
	const MediaInfo media = probeMedia(workingFile);
	QVERIFY2(media.readable, qPrintable(media.error));
	QVERIFY2(media.durationSeconds > 2.0, qPrintable(QString::number(media.durationSeconds)));
	QVERIFY(umount2(takes.toUtf8().constData(), MNT_DETACH) == 0);
	QVERIFY(server.waitForFinished(10000));
}

int main(int argc, char **argv)
{
	ownMountNamespace = enterPrivateMountNamespace();
	// As in OBS itself: a writer process that dies must not take the
	// process writing into its pipe with it.
	signal(SIGPIPE, SIG_IGN);
	QApplication app(argc, argv);
	TestFailingDisk test;
	return QTest::qExec(&test, argc, argv);
}

#include "test-failing-disk.moc"
