// SPDX-License-Identifier: GPL-2.0-or-later
// What a recording takes from the OBS profile, read from real profile texts.
#include "engine/encoder-settings.hpp"

#include <obs.h>
#include <util/config-file.h>

#include <QTest>

#include <memory>

namespace {

struct ConfigCloser {
	void operator()(config_t *config) const { config_close(config); }
};
using Profile = std::unique_ptr<config_t, ConfigCloser>;

// A profile as OBS writes it in basic.ini.
Profile profileFrom(const QString &ini)
{
	config_t *config = nullptr;
	if (config_open_string(&config, ini.toUtf8().constData()) != CONFIG_SUCCESS)
		return nullptr;
	return Profile(config);
}

} // namespace

Q_DECLARE_METATYPE(FileType)

class TestEncoderSettings : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void recordingFormatFromProfile_data();
	void recordingFormatFromProfile();
	void audioAndRescaleFromProfile_data();
	void audioAndRescaleFromProfile();
	void writersAndOpusAdmission();
	void videoDefaults();
};

void TestEncoderSettings::recordingFormatFromProfile_data()
{
	QTest::addColumn<QString>("ini");
	QTest::addColumn<FileType>("type");
	QTest::addColumn<bool>("recognised");

	QTest::newRow("simple hybrid mp4") << "[SimpleOutput]\nRecFormat2=hybrid_mp4\n" << FileType::HybridMp4 << true;
	QTest::newRow("advanced, mode in lower case")
		<< "[Output]\nMode=advanced\n[AdvOut]\nRecFormat2=mpegts\n[SimpleOutput]\nRecFormat2=flv\n"
		<< FileType::MpegTs << true;
	QTest::newRow("advanced hls") << "[Output]\nMode=Advanced\n[AdvOut]\nRecFormat2=hls\n" << FileType::Hls << true;
	QTest::newRow("simple mode reads its own section")
		<< "[Output]\nMode=Simple\n[AdvOut]\nRecFormat2=mov\n[SimpleOutput]\nRecFormat2=fragmented_mov\n"
		<< FileType::FragmentedMov << true;
	QTest::newRow("custom ffmpeg, any case")
		<< "[Output]\nMode=Advanced\n[AdvOut]\nRecType=ffMPEG\nRecFormat2=mp4\n"
		<< FileType::Mkv << false;
	QTest::newRow("lossless") << "[SimpleOutput]\nRecQuality=Lossless\nRecFormat2=mp4\n" << FileType::Mkv << false;
	QTest::newRow("missing format") << "[SimpleOutput]\nRecQuality=Small\n" << FileType::Mkv << true;
	QTest::newRow("upper-case MP4 is not listed") << "[SimpleOutput]\nRecFormat2=MP4\n" << FileType::Mkv << false;
	QTest::newRow("unknown format") << "[SimpleOutput]\nRecFormat2=webm\n" << FileType::Mkv << false;
}

void TestEncoderSettings::recordingFormatFromProfile()
{
	QFETCH(QString, ini);
	QFETCH(FileType, type);
	QFETCH(bool, recognised);
	Profile profile = profileFrom(ini);
	QVERIFY(profile);
	bool seen = !recognised;
	QCOMPARE(obsRecordingFileType(profile.get(), &seen), type);
	QCOMPARE(seen, recognised);
}

void TestEncoderSettings::audioAndRescaleFromProfile_data()
{
	QTest::addColumn<QString>("ini");
	QTest::addColumn<QByteArray>("audioId");
	QTest::addColumn<int>("bitrate");
	QTest::addColumn<QSize>("rescale");

	const QSize none(-1, -1);
	const QString advanced = QStringLiteral("[Output]\nMode=Advanced\n[AdvOut]\n");
	QTest::newRow("shared stream encoder rescale")
		<< advanced + "RecEncoder=none\nRescaleFilter=3\nRescaleRes=1280x720\nRecRescaleFilter=0\n"
			      "RecAudioEncoder=ffmpeg_aac\nRecTracks=1\nTrack1Bitrate=160\n"
		<< QByteArray("ffmpeg_aac") << 160 << QSize(1280, 720);
	QTest::newRow("own recording rescale ignores the stream keys")
		<< advanced + "RecEncoder=obs_x264\nRescaleFilter=3\nRescaleRes=1280x720\nRecRescaleFilter=2\n"
			      "RecRescaleRes=960x540\nRecAudioEncoder=ffmpeg_opus\nRecTracks=6\nTrack1Bitrate=96\n"
			      "Track2Bitrate=128\nTrack3Bitrate=320\n"
		<< QByteArray("ffmpeg_opus") << 128 << QSize(960, 540);
	QTest::newRow("three-part size gives no rescale")
		<< advanced + "RecEncoder=obs_x264\nRecRescaleFilter=1\nRecRescaleRes=1280x720x1\nRecTracks=64\n"
			      "RecAudioEncoder=none\nAudioEncoder=ffmpeg_aac\n"
		<< QByteArray("ffmpeg_aac") << 192 << none;
	QTest::newRow("one-part size, zero track bitrate")
		<< advanced + "RecEncoder=obs_x264\nRecRescaleFilter=1\nRecRescaleRes=1280\nRecTracks=1\n"
			      "Track1Bitrate=0\nRecAudioEncoder=ffmpeg_aac\n"
		<< QByteArray("ffmpeg_aac") << 192 << none;
	QTest::newRow("rescale filter off")
		<< advanced + "RecEncoder=obs_x264\nRecRescaleFilter=0\nRecRescaleRes=640x360\nRecTracks=0\n"
			      "RecAudioEncoder=ffmpeg_aac\n"
		<< QByteArray("ffmpeg_aac") << 192 << none;
	QTest::newRow("custom ffmpeg gives nothing")
		<< advanced + "RecType=FFmpeg\nRecEncoder=none\nRescaleFilter=3\nRescaleRes=1280x720\n"
			      "RecAudioEncoder=ffmpeg_aac\n"
		<< QByteArray() << -1 << none;
	QTest::newRow("simple stream quality with opus")
		<< "[SimpleOutput]\nRecQuality=Stream\nStreamAudioEncoder=opus\nABitrate=160\n"
		<< QByteArray("ffmpeg_opus") << 160 << none;
	QTest::newRow("simple own quality with aac")
		<< "[SimpleOutput]\nRecQuality=Small\nRecAudioEncoder=aac\nStreamAudioEncoder=opus\nABitrate=96\n"
		<< QByteArray("ffmpeg_aac") << 192 << none;
	QTest::newRow("simple lossless gives nothing") << "[SimpleOutput]\nRecQuality=Lossless\n"
						       << QByteArray() << -1 << none;
}

void TestEncoderSettings::audioAndRescaleFromProfile()
{
	QFETCH(QString, ini);
	QFETCH(QByteArray, audioId);
	QFETCH(int, bitrate);
	QFETCH(QSize, rescale);
	Profile profile = profileFrom(ini);
	const ProfileEncoderSettings result = readProfileEncoderSettings(profile.get(), nullptr);
	QCOMPARE(result.audioEncoderId, audioId);
	QCOMPARE(QSize(result.rescaleWidth, result.rescaleHeight), rescale);
	QVERIFY(result.audioSettings && result.videoSettings);
	if (bitrate < 0) {
		QVERIFY(!obs_data_has_user_value(result.audioSettings, "bitrate"));
	} else {
		QCOMPARE(int(obs_data_get_int(result.audioSettings, "bitrate")), bitrate);
		QCOMPARE(QString::fromUtf8(obs_data_get_string(result.audioSettings, "rate_control")),
			 QStringLiteral("CBR"));
	}

	// No profile at all: the defaults, still with two valid settings objects.
	const ProfileEncoderSettings empty = readProfileEncoderSettings(nullptr, nullptr);
	QVERIFY(empty.audioEncoderId.isEmpty() && !empty.hasRescale() && empty.audioSettings && empty.videoSettings);
}

void TestEncoderSettings::writersAndOpusAdmission()
{
	struct Case {
		FileType type;
		const char *output;
		const char *muxer;
		bool opus;
	};
	const char *fragmented = "movflags=frag_keyframe+empty_moov+delay_moov";
	const Case cases[] = {
		{FileType::Mkv, "ffmpeg_muxer", nullptr, true},
		{FileType::FragmentedMp4, "ffmpeg_muxer", fragmented, true},
		{FileType::FragmentedMov, "ffmpeg_muxer", fragmented, false},
		{FileType::HybridMp4, "mp4_output", nullptr, true},
		{FileType::HybridMov, "mov_output", nullptr, false},
		{FileType::StandardMp4, "ffmpeg_muxer", nullptr, true},
		{FileType::StandardMov, "ffmpeg_muxer", nullptr, false},
		{FileType::Flv, "ffmpeg_muxer", nullptr, false},
		{FileType::MpegTs, "ffmpeg_muxer", nullptr, false},
		{FileType::Hls, "ffmpeg_muxer", "hls_playlist_type=vod hls_time=2", false},
	};
	for (const Case &c : cases) {
		const WriterChoice writer = writerForFileType(c.type);
		QCOMPARE(QByteArray(writer.outputId), QByteArray(c.output));
		QCOMPARE(QByteArray(writer.muxerSettings), QByteArray(c.muxer));
		QCOMPARE(opusAllowed(c.type), c.opus);
	}
	QVERIFY(!opusAllowed(FileType::MatchObs));
}

void TestEncoderSettings::videoDefaults()
{
	QCOMPARE(nvencDefaultBitrate(1920, 1080, 30), 9953);
	QCOMPARE(nvencDefaultBitrate(1920, 1080, 60), 19906);
	QCOMPARE(nvencDefaultBitrate(640, 360, 30), 2500);
	QCOMPARE(nvencDefaultBitrate(7680, 4320, 60), 100000);
	QCOMPARE(nvencDefaultBitrate(1, 1, 30), 2500);

	obs_data_t *nvenc = defaultVideoSettings(VideoEncoderKind::Nvenc, 1920, 1080, 30);
	QCOMPARE(obs_data_get_int(nvenc, "bitrate"), 9953);
	QCOMPARE(QByteArray(obs_data_get_string(nvenc, "rate_control")), QByteArray("CBR"));
	QCOMPARE(obs_data_get_int(nvenc, "bf"), 0);
	QVERIFY(obs_data_has_user_value(nvenc, "lookahead") && !obs_data_get_bool(nvenc, "lookahead"));
	QCOMPARE(obs_data_get_int(nvenc, "keyint_sec"), 2);
	obs_data_release(nvenc);

	obs_data_t *x264 = defaultVideoSettings(VideoEncoderKind::X264, 1920, 1080, 30);
	QCOMPARE(QByteArray(obs_data_get_string(x264, "rate_control")), QByteArray("CRF"));
	QCOMPARE(obs_data_get_int(x264, "crf"), 19);
	QCOMPARE(QByteArray(obs_data_get_string(x264, "preset")), QByteArray("veryfast"));
	QCOMPARE(QByteArray(obs_data_get_string(x264, "tune")), QByteArray("zerolatency"));
	QCOMPARE(obs_data_get_int(x264, "keyint_sec"), 2);
	QVERIFY(!obs_data_has_user_value(x264, "bitrate"));
	obs_data_release(x264);
}

QTEST_GUILESS_MAIN(TestEncoderSettings)
#include "test-encoder-settings.moc"
