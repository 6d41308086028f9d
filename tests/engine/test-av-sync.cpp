// SPDX-License-Identifier: GPL-2.0-or-later
// Sound and picture of a take stay together: a source that flashes and
// beeps at the same instants is recorded as a source and inside a scene,
// with and without a pause, and with a second audio track from OBS's own
// mix, while OBS's own program recording records the same scene. In the
// clip's file every flash begins within one video frame of where it begins
// against its beep in OBS's own file, on every audio track, and a pause
// takes its own length out of the file. (OBS shows a frame of a source like this
// one, a capture card's, a frame or so after its sound: the program file
// measures what OBS itself does.)
#include "engine/clip-recording.hpp"
#include "engine/scene-renderer.hpp"
#include "clip-steps.hpp"
#include "controller-test-access.hpp"
#include "headless-obs.hpp"
#include "media-probe.hpp"
#include "test-sources.hpp"
#include "ui/dock.hpp"

#include <obs.h>
#include <obs.hpp>
#include <util/platform.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr double frameSeconds = 1.0 / flashBeepFps;

QString ffmpegLog(const QStringList &filterArguments, const QString &path)
{
	QProcess ffmpeg;
	ffmpeg.start(QStringLiteral("ffmpeg"),
		     QStringList{QStringLiteral("-nostats"), QStringLiteral("-i"), path} + filterArguments +
			     QStringList{QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
	if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
		return QString();
	return QString::fromUtf8(ffmpeg.readAllStandardOutput() + ffmpeg.readAllStandardError());
}

// Where in the file the picture turns bright: the frames whose mean luma
// crosses halfway between the file's darkest and brightest frame.
QVector<double> flashOnsets(const QString &path)
{
	const QString log = ffmpegLog({QStringLiteral("-an"), QStringLiteral("-vf"),
				       QStringLiteral("signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG")},
				      path);
	static const QRegularExpression frame(
		QStringLiteral(R"(pts_time:([0-9.]+)\s*\n.*lavfi\.signalstats\.YAVG=([0-9.]+))"));
	QVector<QPair<double, double>> lumas;
	for (auto match = frame.globalMatch(log); match.hasNext();) {
		const auto found = match.next();
		lumas.append({found.captured(1).toDouble(), found.captured(2).toDouble()});
	}
	QVector<double> onsets;
	if (lumas.isEmpty())
		return onsets;
	const auto [darkest, brightest] = std::minmax_element(
		lumas.begin(), lumas.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
	const double halfway = (darkest->second + brightest->second) / 2;
	for (qsizetype i = 1; i < lumas.size(); i++) {
		if (lumas[i - 1].second < halfway && lumas[i].second >= halfway)
			onsets.append(lumas[i].first);
	}
	return onsets;
}

// Where in the file's audio stream `track` a beep begins: the end of each
// silence.
QVector<double> beepOnsets(const QString &path, int track = 0)
{
	const QString log = ffmpegLog({QStringLiteral("-map"), QStringLiteral("0:a:%1").arg(track),
				       QStringLiteral("-af"), QStringLiteral("silencedetect=n=-30dB:d=0.1")},
				      path);
	static const QRegularExpression silenceEnd(QStringLiteral(R"(silence_end:\s*([0-9.]+))"));
	QVector<double> onsets;
	for (auto match = silenceEnd.globalMatch(log); match.hasNext();)
		onsets.append(match.next().captured(1).toDouble());
	return onsets;
}

// How far each flash is behind the nearest beep (flashes are a second
// apart, so the nearest is its own).
QVector<double> flashToBeepOffsets(const QVector<double> &flashes, const QVector<double> &beeps)
{
	QVector<double> offsets;
	for (double flash : flashes) {
		double nearest = 1e9;
		for (double beep : beeps)
			nearest = std::abs(flash - beep) < std::abs(nearest) ? flash - beep : nearest;
		if (std::abs(nearest) < 0.5)
			offsets.append(nearest);
	}
	return offsets;
}

double mean(const QVector<double> &values)
{
	double sum = 0;
	for (double value : values)
		sum += value;
	return values.isEmpty() ? 0 : sum / values.size();
}

// OBS's own program recording: the main video and audio mix, through OBS's
// own encoders and writer.
class ProgramRecording {
public:
	explicit ProgramRecording(const QString &path)
	{
		OBSDataAutoRelease settings = obs_data_create();
		obs_data_set_string(settings, "path", path.toUtf8().constData());
		output = obs_output_create("ffmpeg_muxer", "Program", settings, nullptr);
		video = obs_video_encoder_create("obs_x264", "Program video", nullptr, nullptr);
		audio = obs_audio_encoder_create("ffmpeg_aac", "Program audio", nullptr, 0, nullptr);
		obs_encoder_set_video(video, obs_get_video());
		obs_encoder_set_audio(audio, obs_get_audio());
		obs_output_set_video_encoder(output, video);
		obs_output_set_audio_encoder(output, audio, 0);
	}
	bool start() { return obs_output_start(output); }
	bool stop()
	{
		obs_output_stop(output);
		return QTest::qWaitFor([this] { return !obs_output_active(output); }, 60000);
	}

private:
	OBSOutputAutoRelease output;
	OBSEncoderAutoRelease video;
	OBSEncoderAutoRelease audio;
};

QString listed(const QVector<double> &values)
{
	QStringList texts;
	for (double value : values)
		texts.append(QString::number(value, 'f', 3));
	return texts.join(QStringLiteral(", "));
}

} // namespace

class TestAvSync : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void flashesAndBeepsStayTogether_data();
	void flashesAndBeepsStayTogether();

private:
	// Waits until the flasher's clock is `milliseconds` into a second.
	void waitForFlashPhase(int milliseconds);

	HeadlessObs obs{CanvasSize{320, 180}};
	QTemporaryDir scratch;
	obs_source_t *flasher = nullptr;
	obs_scene_t *stage = nullptr;
};

void TestAvSync::initTestCase()
{
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	registerSceneRenderer();
	registerFlashBeepSource();
	flasher = obs_source_create(flashBeepSourceId, "Flasher", nullptr, nullptr);
	stage = obs_scene_create("Stage");
	// Filling the canvas, so that a flash brightens the whole picture.
	obs_sceneitem_t *item = obs_scene_add(stage, flasher);
	obs_sceneitem_set_bounds_type(item, OBS_BOUNDS_STRETCH);
	const vec2 bounds = {320.0f, 180.0f};
	obs_sceneitem_set_bounds(item, &bounds);
	obs_set_output_source(0, obs_scene_get_source(stage));
	// A capture card's size is known from its first frame.
	QVERIFY(QTest::qWaitFor([this] { return obs_source_get_width(flasher) > 0; }, 10000));
}

void TestAvSync::cleanupTestCase()
{
	obs_set_output_source(0, nullptr);
	obs_scene_release(stage);
	obs_source_release(flasher);
	obs.stop();
}

void TestAvSync::waitForFlashPhase(int milliseconds)
{
	const uint64_t second = 1000000000;
	const uint64_t phase = (os_gettime_ns() - flashBeepClockStart(flasher)) % second;
	const uint64_t wanted = uint64_t(milliseconds) * 1000000;
	QTest::qWait(int(((wanted + second - phase) % second) / 1000000));
}

void TestAvSync::flashesAndBeepsStayTogether_data()
{
	QTest::addColumn<bool>("asScene");
	QTest::addColumn<bool>("paused");
	QTest::addColumn<bool>("withObsTrack");
	QTest::newRow("source") << false << false << false;
	QTest::newRow("scene") << true << false << false;
	QTest::newRow("source, paused") << false << true << false;
	QTest::newRow("scene, paused") << true << true << false;
	QTest::newRow("source and OBS track 1, paused") << false << true << true;
}

void TestAvSync::flashesAndBeepsStayTogether()
{
	QFETCH(bool, asScene);
	QFETCH(bool, paused);
	QFETCH(bool, withObsTrack);
	obs_source_t *recorded = asScene ? obs_scene_get_source(stage) : flasher;
	const QString name = QString::fromUtf8(obs_source_get_name(recorded));
	const QString folder = scratch.filePath(QString::fromUtf8(QTest::currentDataTag()));

	const QString programFile = folder + QStringLiteral("-program.mkv");
	ProgramRecording program(programFile);
	QVERIFY(program.start());
	auto clip = createClipRecording();
	QString error;
	const int64_t startedAt = monotonicNow();
	ClipRequest request{folder,
			    QStringLiteral("{scene}"),
			    engineNamingContext(name, asScene),
			    AudioMode::SceneOrSourceAudio,
			    EncoderChoice::SoftwareX264,
			    FileType::Mkv};
	if (withObsTrack)
		request.audioTracks = {AudioTrackChoice::ownSound(), *AudioTrackChoice::obsTrack(1)};
	QVERIFY2(startClipRecording(*clip, {recorded, request}, &error), qPrintable(error));
	int64_t pausedNs = 0;
	QTest::qWait(3000);
	if (paused) {
		// Begun and ended between flashes, so that the cut makes no flash
		// of its own; not a whole number of seconds, so that the flashes
		// after it fall elsewhere in the file.
		waitForFlashPhase(450);
		const int64_t pausedAt = monotonicNow();
		clip->setPaused(true);
		QTest::qWait(2300);
		clip->setPaused(false);
		pausedNs = monotonicNow() - pausedAt;
	}
	QTest::qWait(4000);

	RecordingController controller;

	Dock dock(controller);
	RecordingTarget &target = ControllerTestAccess::target(controller, QStringLiteral("recorded"));
	target.life.begin(std::move(clip), monotonicNow());
	const int64_t stopAskedAt = monotonicNow();
	QVERIFY(stopAndFinishTarget(controller, target));
	QCOMPARE(target.detail, QStringLiteral("Saved"));
	QVERIFY(program.stop());

	const MediaInfo media = probeMedia(target.filePath);
	QVERIFY2(media.readable, qPrintable(media.error));
	const double expectedSeconds = double(stopAskedAt - startedAt - pausedNs) / 1e9;
	QVERIFY2(std::abs(media.durationSeconds - expectedSeconds) < 1.0,
		 qPrintable(QStringLiteral("%1 s in the file, %2 s recorded less %3 s paused")
				    .arg(media.durationSeconds)
				    .arg(double(stopAskedAt - startedAt) / 1e9)
				    .arg(double(pausedNs) / 1e9)));

	const QVector<double> flashes = flashOnsets(target.filePath);
	const QVector<double> obsOwn = flashToBeepOffsets(flashOnsets(programFile), beepOnsets(programFile));
	const double obsOffset = mean(obsOwn);
	const int tracks = withObsTrack ? 2 : 1;
	QCOMPARE(media.audioTitles.size(), tracks);
	for (int track = 0; track < tracks; track++) {
		const QVector<double> offsets = flashToBeepOffsets(flashes, beepOnsets(target.filePath, track));
		const QString found =
			QStringLiteral("flash minus beep: %1 s in the clip's track %2, %3 s in OBS's own file")
				.arg(listed(offsets))
				.arg(track + 1)
				.arg(listed(obsOwn));
		QVERIFY2(offsets.size() >= 4 && obsOwn.size() >= 4, qPrintable(found));
		for (double offset : offsets)
			QVERIFY2(std::abs(offset - obsOffset) <= frameSeconds + 0.002, qPrintable(found));
		qInfo("%s: %.2f s; %s", QTest::currentDataTag(), media.durationSeconds, qPrintable(found));
	}
}

QTEST_MAIN(TestAvSync)
#include "test-av-sync.moc"
