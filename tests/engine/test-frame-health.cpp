// SPDX-License-Identifier: GPL-2.0-or-later
// A clip whose encoder cannot keep up skips frames: its card shows how many,
// in the attention colour, and the count is the one libobs gives for the
// clip's own video output when the encoder lets go of it.
#include "control/dashboard-snapshot.hpp"
#include "engine/clip-recording.hpp"
#include "clip-steps.hpp"
#include "controller-test-access.hpp"
#include "headless-obs.hpp"
#include "media-probe.hpp"

#include <obs.h>
#include <util/config-file.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// Noise: nothing an encoder can predict, at a size x264's "veryslow" preset
// takes far longer than a frame's time for on any machine here.
bool makeNoiseFile(const QString &path)
{
	QProcess ffmpeg;
	ffmpeg.start(QStringLiteral("ffmpeg"),
		     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
		      QStringLiteral("lavfi"), QStringLiteral("-i"),
		      QStringLiteral("nullsrc=size=320x180:rate=30,geq=random(1)*255:random(2)*255:random(3)*255"),
		      QStringLiteral("-t"), QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
		      QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-qp"),
		      QStringLiteral("0"), path});
	return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

struct FrameCounts {
	uint64_t skipped = 0;
	uint64_t total = 0;
};

// The last figures a log line of `pattern` gives (two captured numbers).
std::optional<FrameCounts> lastCounts(const QStringList &lines, const QRegularExpression &pattern)
{
	std::optional<FrameCounts> found;
	for (const QString &line : lines) {
		const QRegularExpressionMatch match = pattern.match(line);
		if (match.hasMatch())
			found = FrameCounts{match.captured(1).toULongLong(), match.captured(2).toULongLong()};
	}
	return found;
}

} // namespace

class TestFrameHealth : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void anOverloadedEncoderSkipsFramesAndTheCardSaysSo();

private:
	HeadlessObs obs{CanvasSize{320, 180}};
	QTemporaryDir scratch;
	obs_source_t *noise = nullptr;
};

void TestFrameHealth::initTestCase()
{
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	const QString file = scratch.filePath(QStringLiteral("noise.mkv"));
	QVERIFY(makeNoiseFile(file));
	obs_data_t *settings = obs_data_create();
	obs_data_set_string(settings, "local_file", file.toUtf8().constData());
	obs_data_set_bool(settings, "looping", true);
	obs_data_set_bool(settings, "restart_on_activate", false);
	noise = obs_source_create("ffmpeg_source", "Noise", settings, nullptr);
	obs_data_release(settings);
	QVERIFY(QTest::qWaitFor([this]() { return obs_source_get_width(noise) > 0; }, 10000));
}

void TestFrameHealth::cleanupTestCase()
{
	obs_source_release(noise);
	obs.stop();
}

void TestFrameHealth::anOverloadedEncoderSkipsFramesAndTheCardSaysSo()
{
	// OBS's profile records with x264 at its "veryslow" preset; without
	// look-ahead (zerolatency) it holds no backlog of frames to finish. One
	// thread and an exhaustive motion search that skips no block make it
	// fall behind whatever else the machine does (a loaded machine renders
	// and decodes the noise more slowly too, and veryslow alone kept up).
	QTemporaryDir profileFolder;
	QFile json(profileFolder.filePath(QStringLiteral("recordEncoder.json")));
	QVERIFY(json.open(QIODevice::WriteOnly) &&
		json.write(R"({"preset": "veryslow", "tune": "zerolatency", "rate_control": "CRF", "crf": 10,
			       "x264opts": "threads=1 me=tesa merange=64 no-fast-pskip=1"})") > 0);
	json.close();
	config_t *profile = nullptr;
	QCOMPARE(config_open_string(&profile, "[Output]\nMode=Advanced\n[AdvOut]\nRecEncoder=obs_x264\n"),
		 CONFIG_SUCCESS);
	const ProfileEncoderSettings settings = readProfileEncoderSettings(profile, nullptr, profileFolder.path());
	config_close(profile);

	RecordingController controller;
	const QString uuid = QString::fromUtf8(obs_source_get_uuid(noise));
	RecordingTarget &target = ControllerTestAccess::target(controller, uuid);
	target.uuid = uuid;
	target.name = QStringLiteral("Noise");
	ControllerTestAccess::selection(controller) = {uuid};
	ControllerTestAccess::offeredItems(controller) = {
		{uuid, QStringLiteral("Noise"), QStringLiteral("Media Source"), false}};

	QString status;
	auto clip = createClipRecording();
	QVERIFY2(startClipRecording(*clip,
				    {noise,
				     {scratch.path(), QStringLiteral("{source}"),
				      engineNamingContext(QStringLiteral("Noise"), false), AudioMode::Silent,
				      EncoderChoice::MatchObsRecording, FileType::Mkv},
				     &settings},
				    &status),
		 qPrintable(status));
	ClipRecording &recording = *clip;
	target.life.begin(std::move(clip), monotonicNow());

	// While it records, the card shows the frames skipped so far. libobs
	// counts a frame skipped as the encoder takes the frame before it again,
	// once the video output's few cached frames are used up.
	QVERIFY(QTest::qWaitFor([&recording]() { return recording.canvasSkippedFrames() > 0; }, 90000));
	const CardView running = controller.snapshot().cards.at(0);
	QVERIFY(running.skippedFrames > 0);
	QVERIFY(running.frames >= running.skippedFrames);
	QTest::qWait(2000);

	QVERIFY(stopAndFinishTarget(controller, target));
	QVERIFY2(target.detail.startsWith(QStringLiteral("Saved")), qPrintable(target.detail));
	const CardView saved = controller.snapshot().cards.at(0);
	QCOMPARE(saved.skippedFrames, target.skippedFrames);
	QCOMPARE(saved.frames, target.frames);
	// Far behind: well over 1 % of the frames, so in the attention colour.
	QVERIFY(skippedFramesNeedAttention(saved.skippedFrames, saved.frames));

	// libobs's own figures, which it logs once the encoder has let go of
	// the clip's video output, against ours in the save's log line, taken
	// when the file's writer stopped. In between, the encoder may still take
	// frames (a slow one finishing what it holds): libobs counts those on,
	// each in its total, and any of them skipped in its skipped count too.
	// The encoder lets go on a thread of its own once the file step began.
	const QRegularExpression libobsLine(QStringLiteral("skipped frames due to encoding lag: (\\d+)/(\\d+)"));
	QVERIFY(QTest::qWaitFor([this, &libobsLine]() { return lastCounts(obs.logLines(), libobsLine).has_value(); },
				10000));
	const QStringList lines = obs.logLines();
	const auto libobs = lastCounts(lines, libobsLine);
	const auto ours = lastCounts(
		lines, QRegularExpression(QStringLiteral("\\[Tandrel\\] Saved .*Noise\\.mkv \\((\\d+) of (\\d+) "
							 "frames skipped\\)")));
	QVERIFY(libobs && ours);
	QCOMPARE(ours->skipped, target.skippedFrames);
	QCOMPARE(ours->total, target.frames);
	QVERIFY2(ours->skipped <= libobs->skipped && ours->total <= libobs->total &&
			 libobs->skipped - ours->skipped <= libobs->total - ours->total,
		 qPrintable(QStringLiteral("ours %1/%2, libobs's %3/%4")
				    .arg(ours->skipped)
				    .arg(ours->total)
				    .arg(libobs->skipped)
				    .arg(libobs->total)));
	QCOMPARE(probeMedia(target.filePath).videoCodec, QStringLiteral("h264"));
}

QTEST_MAIN(TestFrameHealth)
#include "test-frame-health.moc"
