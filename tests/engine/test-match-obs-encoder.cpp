// SPDX-License-Identifier: GPL-2.0-or-later
// "Match OBS recording" records each clip's video with the encoder and
// settings OBS's profile records with, in Simple and in Advanced output
// mode, at the clip's own size; an encoder that cannot be made or started
// for a clip gives way to x264, and the clip's card and the log say so.
#include "engine/clip-recording.hpp"
#include "engine/encoder-settings.hpp"
#include "clip-steps.hpp"
#include "controller-test-access.hpp"
#include "headless-obs.hpp"
#include "media-probe.hpp"
#include "test-sources.hpp"

#include <obs.h>
#include <util/config-file.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The recorded picture: small, so that even the slower encoders keep up.
constexpr int sourceWidth = 320;
constexpr int sourceHeight = 180;

struct Profile {
	config_t *config = nullptr;
	~Profile() { config_close(config); }
};

} // namespace

class TestMatchObsEncoder : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void clipRecordsWithTheProfilesEncoder_data();
	void clipRecordsWithTheProfilesEncoder();
	void aChosenEncoderIsUsedAsChosen();

private:
	// Records the picture for two seconds as `choice` says and returns the
	// saved file's path; `status` gets the card's detail.
	QString record(const EncoderChoice &choice, const ProfileEncoderSettings &profile, QString *status);

	HeadlessObs obs{CanvasSize{640, 360}};
	QTemporaryDir scratch;
	obs_source_t *picture = nullptr;
};

void TestMatchObsEncoder::initTestCase()
{
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	// SVT-AV1 is what this machine has beyond x264; the AV1 rows need it.
	QVERIFY(videoEncoderExists("ffmpeg_svt_av1"));
	QVERIFY(!videoEncoderExists("obs_nvenc_h264_tex"));
	picture = createColorSource("Camera 1", sourceWidth, sourceHeight, 0xff3070c0);
}

void TestMatchObsEncoder::cleanupTestCase()
{
	obs_source_release(picture);
	obs.stop();
}

QString TestMatchObsEncoder::record(const EncoderChoice &choice, const ProfileEncoderSettings &profile, QString *status)
{
	NamingContext context = engineNamingContext(QStringLiteral("Camera 1"), false);
	auto clip = createClipRecording();
	if (!startClipRecording(
		    *clip,
		    {picture,
		     {scratch.path(), QStringLiteral("{source}"), context, AudioMode::Silent, choice, FileType::Mkv},
		     &profile},
		    status))
		return QString();
	QTest::qWait(2000);

	RecordingController controller;
	RecordingTarget &target = ControllerTestAccess::target(controller, QStringLiteral("u"));
	target.life.begin(std::move(clip), monotonicNow());
	if (!stopAndFinishTarget(controller, target))
		return QString();
	*status = target.detail;
	return target.detail.startsWith(QStringLiteral("Saved")) ? target.filePath : QString();
}

void TestMatchObsEncoder::clipRecordsWithTheProfilesEncoder_data()
{
	QTest::addColumn<QString>("ini");
	// The encoder settings file in the profile's folder, by its name.
	QTest::addColumn<QString>("fileName");
	QTest::addColumn<QByteArray>("json");
	QTest::addColumn<QString>("codec");
	// What x264's own record of its settings in the stream holds. Whatever
	// the profile says, a clip keeps a key frame at least every two seconds
	// (60 frames here; a shorter interval stays) and no B-frames.
	QTest::addColumn<QStringList>("x264Has");
	QTest::addColumn<QString>("note");

	const QString advanced = QStringLiteral("[Output]\nMode=Advanced\n[AdvOut]\nRecType=Standard\n");
	// OBS lowers Simple mode's quality values for small pictures: by 8 at
	// the clip's 320 x 180, not by OBS's 640 x 360 canvas's 5.
	const int reduction = 16 - simpleQualityForSize(16, sourceWidth, sourceHeight);
	QCOMPARE(reduction, 8);

	QTest::newRow("advanced: own recording encoder, svt-av1")
		<< advanced + "RecEncoder=ffmpeg_svt_av1\n"
		<< QStringLiteral("recordEncoder.json")
		<< QByteArray(R"({"rate_control": "CQP", "cqp": 50, "preset": 12})") << QStringLiteral("av1")
		<< QStringList() << QString();
	QTest::newRow("advanced: shares the stream encoder, x264")
		<< advanced + "RecEncoder=none\nEncoder=obs_x264\n"
		<< QStringLiteral("streamEncoder.json")
		<< QByteArray(R"({"rate_control": "CRF", "crf": 31, "preset": "ultrafast", "x264opts": "keyint=45"})")
		<< QStringLiteral("h264")
		<< QStringList{QStringLiteral("rc=crf"), QStringLiteral("crf=31.0"), QStringLiteral("subme=0"),
			       QStringLiteral("keyint=45"), QStringLiteral("bframes=0")}
		<< QString();
	QTest::newRow("advanced: the stream's file is not the recording's")
		<< advanced + "RecEncoder=obs_x264\n"
		<< QStringLiteral("streamEncoder.json") << QByteArray(R"({"rate_control": "CRF", "crf": 31})")
		<< QStringLiteral("h264")
		<< QStringList{QStringLiteral("rc=cbr"), QStringLiteral("bitrate=6000"), QStringLiteral("keyint=60"),
			       QStringLiteral("bframes=0")}
		<< QString();
	QTest::newRow("simple: high quality x264, sized to the clip")
		<< QStringLiteral("[SimpleOutput]\nRecQuality=HQ\nRecEncoder=x264\n") << QString() << QByteArray()
		<< QStringLiteral("h264")
		<< QStringList{QStringLiteral("rc=crf"), QStringLiteral("crf=%1.0").arg(16 - reduction),
			       QStringLiteral("subme=2"), QStringLiteral("keyint=60"), QStringLiteral("bframes=0")}
		<< QString();
	QTest::newRow("simple: small files, low-CPU x264")
		<< QStringLiteral("[SimpleOutput]\nRecQuality=Small\nRecEncoder=x264_lowcpu\n") << QString()
		<< QByteArray() << QStringLiteral("h264")
		<< QStringList{QStringLiteral("crf=%1.0").arg(21 - reduction), QStringLiteral("subme=0"),
			       QStringLiteral("keyint=60"), QStringLiteral("bframes=0")}
		<< QString();
	QTest::newRow("simple: same as stream")
		<< QStringLiteral(
			   "[SimpleOutput]\nRecQuality=Stream\nStreamEncoder=x264\nVBitrate=1234\nPreset=faster\n"
			   "UseAdvanced=true\nx264Settings=bframes=1 keyint=250\n")
		<< QString() << QByteArray() << QStringLiteral("h264")
		<< QStringList{QStringLiteral("rc=cbr"), QStringLiteral("bitrate=1234"), QStringLiteral("bframes=0"),
			       QStringLiteral("keyint=60"), QStringLiteral("subme=4")}
		<< QString();
	QTest::newRow("simple: lossless has no encoder, x264 with a note")
		<< QStringLiteral("[SimpleOutput]\nRecQuality=Lossless\n") << QString() << QByteArray()
		<< QStringLiteral("h264") << QStringList{QStringLiteral("crf=19.0")}
		<< QStringLiteral("OBS records without an encoder an ISO can use (lossless or custom FFmpeg output). "
				  "Used x264.");
	QTest::newRow("an encoder this machine lacks: x264 with a note")
		<< advanced + "RecEncoder=obs_nvenc_h264_tex\n"
		<< QStringLiteral("recordEncoder.json") << QByteArray(R"({"rate_control": "CQP", "cqp": 20})")
		<< QStringLiteral("h264") << QStringList{QStringLiteral("crf=19.0")}
		<< QStringLiteral("Could not start obs_nvenc_h264_tex for this ISO. Used x264.");
	// SVT-AV1 refuses more hierarchical levels than it has when it opens.
	QTest::newRow("an encoder that does not start: x264 with a note")
		<< advanced + "RecEncoder=ffmpeg_svt_av1\n"
		<< QStringLiteral("recordEncoder.json")
		<< QByteArray(R"({"ffmpeg_opts": "svtav1-params=hierarchical-levels=9"})") << QStringLiteral("h264")
		<< QStringList{QStringLiteral("crf=19.0")}
		<< QStringLiteral("Could not start SVT-AV1 for this ISO. Used x264.");
}

void TestMatchObsEncoder::clipRecordsWithTheProfilesEncoder()
{
	QFETCH(QString, ini);
	QFETCH(QString, fileName);
	QFETCH(QByteArray, json);
	QFETCH(QString, codec);
	QFETCH(QStringList, x264Has);
	QFETCH(QString, note);

	QTemporaryDir profileFolder;
	if (!fileName.isEmpty()) {
		QFile file(profileFolder.filePath(fileName));
		QVERIFY(file.open(QIODevice::WriteOnly) && file.write(json) == json.size());
	}
	Profile profile;
	QCOMPARE(config_open_string(&profile.config, ini.toUtf8().constData()), CONFIG_SUCCESS);
	const ProfileEncoderSettings settings =
		readProfileEncoderSettings(profile.config, nullptr, profileFolder.path());

	QString status;
	const QString file = record(EncoderChoice::MatchObsRecording, settings, &status);
	QVERIFY2(!file.isEmpty(), qPrintable(status));
	const MediaInfo info = probeMedia(file);
	QCOMPARE(info.videoCodec, codec);
	QCOMPARE(QSize(info.width, info.height), QSize(sourceWidth, sourceHeight));
	const QString options = x264Options(file);
	for (const QString &expected : x264Has)
		QVERIFY2(options.split(QLatin1Char(' ')).contains(expected), qPrintable(expected + ": " + options));
	QString order;
	QVERIFY2(videoInPresentationOrder(file, &order), qPrintable(order));
	QCOMPARE(status, note.isEmpty() ? QStringLiteral("Saved") : QStringLiteral("Saved\n") + note);
	if (note.startsWith(QStringLiteral("Could not start")))
		QVERIFY(obs.logContains(QStringLiteral("[Tandrel] Tandrel: Camera 1: could not start video encoder")));
	QFile::remove(file);
}

// An encoder picked in the settings records as picked, with Tandrel's own
// defaults, whatever the profile says.
void TestMatchObsEncoder::aChosenEncoderIsUsedAsChosen()
{
	Profile profile;
	QCOMPARE(config_open_string(&profile.config, "[SimpleOutput]\nRecQuality=HQ\nRecEncoder=x264\n"),
		 CONFIG_SUCCESS);
	const ProfileEncoderSettings settings = readProfileEncoderSettings(profile.config, nullptr);

	QString status;
	QString file = record(EncoderChoice::fromName(QStringLiteral("ffmpeg_svt_av1")), settings, &status);
	QVERIFY2(!file.isEmpty(), qPrintable(status));
	QCOMPARE(probeMedia(file).videoCodec, QStringLiteral("av1"));
	QCOMPARE(status, QStringLiteral("Saved"));
	QFile::remove(file);

	file = record(EncoderChoice::SoftwareX264, settings, &status);
	QVERIFY2(!file.isEmpty(), qPrintable(status));
	QVERIFY(x264Options(file).split(QLatin1Char(' ')).contains(QStringLiteral("crf=19.0")));
	QFile::remove(file);
}

QTEST_MAIN(TestMatchObsEncoder)
#include "test-match-obs-encoder.moc"
