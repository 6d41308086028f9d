// SPDX-License-Identifier: GPL-2.0-or-later
// Many clips of mixed kinds started and stopped over and over: the sanitizer
// builds run this to find leaks, uses after free and data races between the
// user-interface thread and OBS's output, encoder and audio threads.
#include "engine/audio-capture.hpp"
#include "engine/clip-recording.hpp"
#include "engine/scene-audio.hpp"
#include "engine/scene-renderer.hpp"
#include "controller-test-access.hpp"
#include "headless-obs.hpp"
#include "media-probe.hpp"
#include "test-sources.hpp"
#include "ui/dock.hpp"

#include <obs.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int rounds = 20;
constexpr int clipsPerRound = 8;

struct ClipKind {
	FileType type;
	AudioMode audio;
	bool scene;
};

const ClipKind kinds[clipsPerRound] = {
	{FileType::Mkv, AudioMode::SceneOrSourceAudio, false},
	{FileType::HybridMp4, AudioMode::SceneOrSourceAudio, true},
	{FileType::FragmentedMov, AudioMode::Silent, false},
	{FileType::MpegTs, AudioMode::ObsTrack1, true},
	{FileType::Hls, AudioMode::SceneOrSourceAudio, false},
	{FileType::Flv, AudioMode::Silent, true},
	{FileType::StandardMp4, AudioMode::ObsTrack1, false},
	{FileType::HybridMov, AudioMode::SceneOrSourceAudio, true},
};

} // namespace

class TestClipStress : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void startAndStopMixedClipsRepeatedly();

private:
	// Eight encoders at once: a small canvas keeps them in real time under
	// the thread sanitizer, whose slower threads would otherwise build up an
	// encoding backlog that delays each stop by minutes.
	HeadlessObs obs{CanvasSize{320, 180}};
	obs_source_t *camera = nullptr;
	obs_scene_t *stage = nullptr;
};

void TestClipStress::initTestCase()
{
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	registerSceneRenderer();
	camera = createColorSource("Stress camera", 320, 180);
	stage = obs_scene_create("Stress stage");
	obs_scene_add(stage, camera);
}

void TestClipStress::cleanupTestCase()
{
	obs_scene_release(stage);
	obs_source_release(camera);
	obs.stop();
}

void TestClipStress::startAndStopMixedClipsRepeatedly()
{
	QTemporaryDir folder;
	RecordingController controller;
	for (int round = 0; round < rounds; round++) {
		for (int i = 0; i < clipsPerRound; i++) {
			const ClipKind &kind = kinds[i];
			obs_source_t *source = kind.scene ? obs_scene_get_source(stage) : camera;
			NamingContext context;
			context.sourceName = QStringLiteral("Clip %1").arg(i);
			context.clipNumber = uint32_t(round + 1);
			auto clip = createClipRecording();
			QString error;
			QVERIFY2(startClipRecording(*clip,
						    {source,
						     {folder.path(), QStringLiteral("{source}_{clip}"), context,
						      kind.audio, EncoderChoice::SoftwareX264, kind.type}},
						    &error),
				 qPrintable(error));
			RecordingTarget &target = ControllerTestAccess::target(controller, QString::number(i));
			target.life.begin(std::move(clip), monotonicNow());
		}
		QTest::qWait(400);
		const int64_t now = monotonicNow();
		for (auto &[uuid, target] : ControllerTestAccess::targets(controller)) {
			target.life.requestStop(now);
			target.life.clip()->requestStop();
		}
		QVERIFY(QTest::qWaitFor([&controller]() { return !controller.finishStoppedRecordings(false); },
					120000));
		for (auto &[uuid, target] : controller.targets())
			QVERIFY2(!target.life.needsAttention(), qPrintable(target.detail));
	}
	QCOMPARE(controller.savedCount() + ControllerTestAccess::notWrittenCount(controller),
		 uint32_t(rounds * clipsPerRound));
	QVERIFY(controller.savedCount() > 0);
	QVERIFY(QDir(folder.path())
			.entryList({QStringLiteral(".tandrel*")}, QDir::AllEntries | QDir::Hidden)
			.isEmpty());
}

QTEST_MAIN(TestClipStress)
#include "test-clip-stress.moc"
