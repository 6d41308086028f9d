// SPDX-License-Identifier: GPL-2.0-or-later
// Real clips onto a file system that fails under them: a small tmpfs that
// fills up mid-take. The test takes a mount namespace of its own, so its
// mounts end with it; without the right to mount it is skipped.
#include "engine/clip-recording.hpp"
#include "engine/scene-renderer.hpp"
#include "clip-steps.hpp"
#include "headless-obs.hpp"
#include "media-probe.hpp"
#include "test-sources.hpp"
#include "ui/dock.hpp"

#include <obs.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sched.h>
#include <sys/mount.h>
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

} // namespace

class TestFailingDisk : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void aDiskThatFillsUpNeedsAttention_data();
	void aDiskThatFillsUpNeedsAttention();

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
	QTest::newRow("mkv") << FileType::Mkv;
	QTest::newRow("fragmented mp4") << FileType::FragmentedMp4;
	QTest::newRow("mpeg-ts") << FileType::MpegTs;
}

void TestFailingDisk::aDiskThatFillsUpNeedsAttention()
{
	QFETCH(FileType, type);
	const QString disk = scratch.filePath(QStringLiteral("disk-%1").arg(int(type)));
	QVERIFY(QDir().mkpath(disk));
	QVERIFY(mountTmpfs(disk, "2m"));
	QVERIFY(fillLeaving(disk, 96 * 1024));

	auto clip = createClipRecording();
	QString error;
	obs_source_t *source = obs_scene_get_source(stage);
	QVERIFY2(startClipRecording(*clip, source, disk, QStringLiteral("{scene}"),
				    engineNamingContext(QStringLiteral("Stage"), true), AudioMode::SceneOrSourceAudio,
				    EncoderChoice::SoftwareX264, type, &error),
		 qPrintable(error));
	QTest::qWait(8000);

	Dock dock;
	RecordingTarget &target = dock.targets[QStringLiteral("stage")];
	target.clipRecording = std::move(clip);
	QVERIFY(stopAndFinishTarget(dock, target));
	QVERIFY2(target.attention, qPrintable(target.status));
	QVERIFY(!target.saved);
	QCOMPARE(dock.savedCount, 0u);
	QCOMPARE(target.status, QStringLiteral("The disk is full. The recording is incomplete.\nCheck the working "
					       "file at %1")
					.arg(QDir::toNativeSeparators(target.filePath)));
	QVERIFY2(target.filePath.contains(QStringLiteral("/.tandrel-")), qPrintable(target.filePath));
	QVERIFY2(QFileInfo(target.filePath).size() > 0, "the working file the card names is kept");
	// What it holds is short of what was recorded: that is what the card
	// must not call saved.
	const MediaInfo media = probeMedia(target.filePath);
	QVERIFY2(media.durationSeconds < target.recordedSeconds - 2,
		 qPrintable(QStringLiteral("%1 s of %2 s").arg(media.durationSeconds).arg(target.recordedSeconds)));
	umount2(disk.toUtf8().constData(), MNT_DETACH);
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
