// SPDX-License-Identifier: GPL-2.0-or-later
// What a recording takes from the OBS profile, read from real profile texts.
#include "engine/encoder-settings.hpp"

#include <obs.h>
#include <util/config-file.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Lets Profile close its config when it goes out of scope. unique_ptr does not call the deleter
// for a null pointer, so a failed parse needs no special case.
struct ConfigCloser {
	void operator()(config_t *config) const { config_close(config); }
};
using Profile = std::unique_ptr<config_t, ConfigCloser>;

// A profile as OBS writes it in basic.ini.
Profile profileFrom(const QString &ini)
{
	// config_open_string() hands the new config back through this pointer, and Profile takes
	// ownership of it on success. The temporary UTF-8 bytes live until the call has returned,
	// which is as long as the parser needs them. Text that cannot be parsed gives a null Profile.
	config_t *config = nullptr;
	if (config_open_string(&config, ini.toUtf8().constData()) != CONFIG_SUCCESS)
		return nullptr;
	return Profile(config);
}

} // namespace

// Test columns and QFETCH carry their values in Qt's meta-type system, which has to know this enum
// before addColumn<FileType>() is compiled.
Q_DECLARE_METATYPE(FileType)

class TestEncoderSettings : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// Qt Test pairs the functions by name: recordingFormatFromProfile() runs once for each row its
	// _data function adds, so renaming one without the other would leave the test without its
	// rows.
	void recordingFormatFromProfile_data();
	void recordingFormatFromProfile();
	void audioAndRescaleFromProfile_data();
	void audioAndRescaleFromProfile();
	void videoEncoderFromProfile_data();
	void videoEncoderFromProfile();
	void simpleQualityFollowsThePictureSize();
	void writersAndOpusAdmission();
	void videoDefaults();
};

void TestEncoderSettings::recordingFormatFromProfile_data()
{
	QTest::addColumn<QString>("ini");
	QTest::addColumn<FileType>("type");
	// False marks a profile whose choice cannot be taken over; the type expected is then Mkv.
	QTest::addColumn<bool>("recognised");

	// There is no [Output] section here: without a Mode, the simple section is read.
	QTest::newRow("simple hybrid mp4") << "[SimpleOutput]\nRecFormat2=hybrid_mp4\n" << FileType::HybridMp4 << true;
	// The mode is matched without regard to case. The flv in the simple section is there to be
	// ignored, so reading the wrong section would show.
	QTest::newRow("advanced, mode in lower case")
		<< "[Output]\nMode=advanced\n[AdvOut]\nRecFormat2=mpegts\n[SimpleOutput]\nRecFormat2=flv\n"
		<< FileType::MpegTs << true;
	QTest::newRow("advanced hls") << "[Output]\nMode=Advanced\n[AdvOut]\nRecFormat2=hls\n" << FileType::Hls << true;
	// The reverse of the row above: the mov in [AdvOut] must not be picked up in simple mode.
	QTest::newRow("simple mode reads its own section")
		<< "[Output]\nMode=Simple\n[AdvOut]\nRecFormat2=mov\n[SimpleOutput]\nRecFormat2=fragmented_mov\n"
		<< FileType::FragmentedMov << true;
	// RecType is matched in any case as well, and it overrules the mp4 that stands beside it.
	QTest::newRow("custom ffmpeg, any case")
		<< "[Output]\nMode=Advanced\n[AdvOut]\nRecType=ffMPEG\nRecFormat2=mp4\n"
		<< FileType::Mkv << false;
	// Lossless quality overrules the format key in the same way, so mp4 is not taken.
	QTest::newRow("lossless") << "[SimpleOutput]\nRecQuality=Lossless\nRecFormat2=mp4\n" << FileType::Mkv << false;
	// A missing key differs from an unknown value: both give Mkv, but the missing one still counts
	// as recognised.
	QTest::newRow("missing format") << "[SimpleOutput]\nRecQuality=Small\n" << FileType::Mkv << true;
	// Format names are matched exactly, unlike Mode and RecType, which are accepted in other cases
	// above.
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
	// Starts as the opposite of the expected answer, so a function that left the flag untouched
	// would fail.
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

	// Width and height of -1 stand for a result without rescaling.
	const QSize none(-1, -1);
	const QString advanced = QStringLiteral("[Output]\nMode=Advanced\n[AdvOut]\n");
	// RecEncoder=none shares the stream's encoder, and with it the stream's rescale keys: 1280x720
	// applies although the recording's own filter is 0.
	QTest::newRow("shared stream encoder rescale")
		<< advanced + "RecEncoder=none\nRescaleFilter=3\nRescaleRes=1280x720\nRecRescaleFilter=0\n"
			      "RecAudioEncoder=ffmpeg_aac\nRecTracks=1\nTrack1Bitrate=160\n"
		<< QByteArray("ffmpeg_aac") << 160 << QSize(1280, 720);
	// RecTracks is a bit mask: 6 is binary 110, which selects tracks 2 and 3. The lowest selected
	// track sets the bitrate, so 128 is expected, not 96 or 320.
	QTest::newRow("own recording rescale ignores the stream keys")
		<< advanced + "RecEncoder=obs_x264\nRescaleFilter=3\nRescaleRes=1280x720\nRecRescaleFilter=2\n"
			      "RecRescaleRes=960x540\nRecAudioEncoder=ffmpeg_opus\nRecTracks=6\nTrack1Bitrate=96\n"
			      "Track2Bitrate=128\nTrack3Bitrate=320\n"
		<< QByteArray("ffmpeg_opus") << 128 << QSize(960, 540);
	// RecAudioEncoder=none falls back to the stream's AudioEncoder. The mask 64 sets just the bit
	// for a seventh track, for which no bitrate is given, so the bitrate is 192.
	QTest::newRow("three-part size gives no rescale")
		<< advanced + "RecEncoder=obs_x264\nRecRescaleFilter=1\nRecRescaleRes=1280x720x1\nRecTracks=64\n"
			      "RecAudioEncoder=none\nAudioEncoder=ffmpeg_aac\n"
		<< QByteArray("ffmpeg_aac") << 192 << none;
	// A size without a height is refused like one with three parts, and a track bitrate of 0 is
	// treated as unset, which gives 192.
	QTest::newRow("one-part size, zero track bitrate")
		<< advanced + "RecEncoder=obs_x264\nRecRescaleFilter=1\nRecRescaleRes=1280\nRecTracks=1\n"
			      "Track1Bitrate=0\nRecAudioEncoder=ffmpeg_aac\n"
		<< QByteArray("ffmpeg_aac") << 192 << none;
	// With the filter at 0 the size is ignored even though it is well formed. A mask of 0 selects
	// no track, so the bitrate is 192 again.
	QTest::newRow("rescale filter off")
		<< advanced + "RecEncoder=obs_x264\nRecRescaleFilter=0\nRecRescaleRes=640x360\nRecTracks=0\n"
			      "RecAudioEncoder=ffmpeg_aac\n"
		<< QByteArray("ffmpeg_aac") << 192 << none;
	QTest::newRow("custom ffmpeg gives nothing")
		<< advanced + "RecType=FFmpeg\nRecEncoder=none\nRescaleFilter=3\nRescaleRes=1280x720\n"
			      "RecAudioEncoder=ffmpeg_aac\n"
		<< QByteArray() << -1 << none;
	// Quality Stream takes both the encoder and the bitrate from the stream's keys; the short name
	// opus becomes the id ffmpeg_opus.
	QTest::newRow("simple stream quality with opus")
		<< "[SimpleOutput]\nRecQuality=Stream\nStreamAudioEncoder=opus\nABitrate=160\n"
		<< QByteArray("ffmpeg_opus") << 160 << none;
	// A quality of its own uses RecAudioEncoder. The stream's opus and its ABitrate of 96 are both
	// left aside, and 192 is used.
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
	// A row with -1 expects that no bitrate was written at all. Reading the number could not show
	// that, because an unset value reads as 0.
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

void TestEncoderSettings::videoEncoderFromProfile_data()
{
	QTest::addColumn<QString>("ini");
	// Written as the profile folder's encoder settings file, when not empty.
	QTest::addColumn<QString>("fileName");
	QTest::addColumn<QByteArray>("file");
	QTest::addColumn<QByteArray>("id");
	// The settings OBS sets itself, as JSON (obs_data's own order).
	QTest::addColumn<QByteArray>("settings");
	// A quality that depends on the picture size is kept out of the settings JSON and reported as
	// a key with a base value. Rows without such a quality expect an empty key and 0.
	QTest::addColumn<QByteArray>("sizedKey");
	QTest::addColumn<int>("sizedBase");

	const QString simple = QStringLiteral("[SimpleOutput]\n");
	const QString advanced = QStringLiteral("[Output]\nMode=Advanced\n[AdvOut]\n");
	// Without libobs's modules no NVENC, QSV or newer id is registered: OBS's
	// mapping then takes its older FFmpeg NVENC ids, and QSV offers no ICQ.
	QTest::newRow("simple HQ x264") << simple + "RecQuality=HQ\nRecEncoder=x264\n"
					<< QString() << QByteArray() << QByteArray("obs_x264")
					<< QByteArray(R"({"rate_control":"CRF","use_bufsize":true,"profile":"high",)"
						      R"("preset":"veryfast"})")
					<< QByteArray("crf") << 16;
	// The low-CPU choice keeps the id obs_x264 and shows in the preset ultrafast. Its base is 21,
	// where the other Small rows with a sized quality have 23.
	QTest::newRow("simple small low-CPU x264")
		<< simple + "RecQuality=Small\nRecEncoder=x264_lowcpu\n"
		<< QString() << QByteArray() << QByteArray("obs_x264")
		<< QByteArray(R"({"rate_control":"CRF","use_bufsize":true,"profile":"high","preset":"ultrafast"})")
		<< QByteArray("crf") << 21;
	QTest::newRow("simple small nvenc")
		<< simple + "RecQuality=Small\nRecEncoder=nvenc\n"
		<< QString() << QByteArray() << QByteArray("ffmpeg_nvenc")
		<< QByteArray(R"({"rate_control":"CQP","profile":"high"})") << QByteArray("cqp") << 23;
	QTest::newRow("simple HQ nvenc av1")
		<< simple + "RecQuality=HQ\nRecEncoder=nvenc_av1\n"
		<< QString() << QByteArray() << QByteArray("obs_nvenc_av1_tex")
		<< QByteArray(R"({"rate_control":"CQP","profile":"main"})") << QByteArray("cqp") << 16;
	QTest::newRow("simple small qsv")
		<< simple + "RecQuality=Small\nRecEncoder=qsv\n"
		<< QString() << QByteArray() << QByteArray("obs_qsv11_v2")
		<< QByteArray(R"({"profile":"high","rate_control":"CQP"})") << QByteArray("cqp") << 23;
	// The quality of 70 stands in the settings themselves, so there is no sized key although the
	// quality is HQ.
	QTest::newRow("simple HQ apple: a fixed quality")
		<< simple + "RecQuality=HQ\nRecEncoder=apple_h264\n"
		<< QString() << QByteArray() << QByteArray("com.apple.videotoolbox.videoencoder.ave.avc")
		<< QByteArray(R"({"rate_control":"CRF","profile":"high","quality":70})") << QByteArray() << 0;
	// An unknown name falls back to obs_x264 with no settings, so even the HQ quality leaves no
	// trace.
	QTest::newRow("simple, an encoder OBS does not know")
		<< simple + "RecQuality=HQ\nRecEncoder=vp9\n"
		<< QString() << QByteArray() << QByteArray("obs_x264") << QByteArray("{}") << QByteArray() << 0;
	// NVENC takes its preset from NVENCPreset2. The Preset key, which the x264 row below uses, is
	// present but must not appear in the result.
	QTest::newRow("simple same as stream, nvenc")
		<< simple + "RecQuality=Stream\nStreamEncoder=nvenc\nNVENCPreset2=p6\nPreset=fast\nVBitrate=8000\n"
		<< QString() << QByteArray() << QByteArray("ffmpeg_nvenc")
		<< QByteArray(R"({"preset2":"p6","rate_control":"CBR","bitrate":8000})") << QByteArray() << 0;
	// Without a VBitrate the bitrate is 6000. The profile line is split at its first equals sign,
	// so the value of x264Settings is the whole of ref=2.
	QTest::newRow("simple same as stream, x264 with its own options")
		<< simple + "RecQuality=Stream\nStreamEncoder=x264\nPreset=fast\nUseAdvanced=true\nx264Settings=ref=2\n"
		<< QString() << QByteArray() << QByteArray("obs_x264")
		<< QByteArray(R"({"preset":"fast","rate_control":"CBR","bitrate":6000,"x264opts":"ref=2"})")
		<< QByteArray() << 0;
	QTest::newRow("simple lossless: none")
		<< simple + "RecQuality=Lossless\n"
		<< QString() << QByteArray() << QByteArray() << QByteArray("{}") << QByteArray() << 0;
	// A settings file is present and an encoder is named, yet neither may be used with custom
	// FFmpeg output.
	QTest::newRow("advanced custom FFmpeg: none")
		<< advanced + "RecType=FFmpeg\nRecEncoder=obs_x264\n"
		<< QStringLiteral("recordEncoder.json") << QByteArray(R"({"crf": 10})") << QByteArray()
		<< QByteArray("{}") << QByteArray() << 0;
	// RecEncoder wins over the stream's Encoder, and the content of recordEncoder.json is passed
	// on unchanged.
	QTest::newRow("advanced recording encoder")
		<< advanced + "RecEncoder=ffmpeg_svt_av1\nEncoder=obs_x264\n"
		<< QStringLiteral("recordEncoder.json") << QByteArray(R"({"preset": 10, "cqp": 40})")
		<< QByteArray("ffmpeg_svt_av1") << QByteArray(R"({"preset":10,"cqp":40})") << QByteArray() << 0;
	// RecEncoder=none switches both sources together: the id comes from Encoder and the settings
	// from streamEncoder.json.
	QTest::newRow("advanced shares the stream encoder")
		<< advanced + "RecEncoder=none\nEncoder=obs_qsv11_hevc\n"
		<< QStringLiteral("streamEncoder.json") << QByteArray(R"({"bitrate": 9000})")
		<< QByteArray("obs_qsv11_hevc") << QByteArray(R"({"bitrate":9000})") << QByteArray() << 0;
	// The file holds a crf of 10, but with no encoder named in the profile it is not applied.
	QTest::newRow("advanced without keys: x264 with its own defaults")
		<< advanced << QStringLiteral("recordEncoder.json") << QByteArray(R"({"crf": 10})")
		<< QByteArray("obs_x264") << QByteArray("{}") << QByteArray() << 0;
	// The JSON is cut off in the middle. The encoder id still holds, and the settings come out
	// empty instead of failing the read.
	QTest::newRow("advanced, unreadable settings file")
		<< advanced + "RecEncoder=obs_x264\n"
		<< QStringLiteral("recordEncoder.json") << QByteArray("{\"crf\":") << QByteArray("obs_x264")
		<< QByteArray("{}") << QByteArray() << 0;
}

void TestEncoderSettings::videoEncoderFromProfile()
{
	QFETCH(QString, ini);
	QFETCH(QString, fileName);
	QFETCH(QByteArray, file);
	QFETCH(QByteArray, id);
	QFETCH(QByteArray, settings);
	QFETCH(QByteArray, sizedKey);
	QFETCH(int, sizedBase);

	// A fresh folder for each row keeps the settings file of one row from being read by another.
	QTemporaryDir folder;
	if (!fileName.isEmpty()) {
		QFile written(folder.filePath(fileName));
		QVERIFY(written.open(QIODevice::WriteOnly) && written.write(file) == file.size());
	}
	Profile profile = profileFrom(ini);
	const ProfileEncoderSettings result = readProfileEncoderSettings(profile.get(), nullptr, folder.path());
	QCOMPARE(result.videoEncoderId, id);
	// An empty id has to come with this flag and a named encoder without it, so the two can never
	// disagree.
	QCOMPARE(result.recordsWithoutEncoder, id.isEmpty());
	// Both sides are parsed and compared as objects, so spacing and the order of keys make no
	// difference.
	const QJsonObject expected = QJsonDocument::fromJson(settings).object();
	const QJsonObject read = QJsonDocument::fromJson(obs_data_get_json(result.videoSettings)).object();
	QCOMPARE(read, expected);
	QCOMPARE(result.sizedQualityKey, sizedKey);
	QCOMPARE(result.sizedQualityBase, sizedBase);
}

// OBS's Simple mode lowers its quality values for pictures under 2000
// pixels across: not at all for 1080p and up.
void TestEncoderSettings::simpleQualityFollowsThePictureSize()
{
	struct Case {
		int base;
		uint32_t width;
		uint32_t height;
		int quality;
	};
	// The values fit a drop of ten times the share by which the diagonal falls short of 2000
	// pixels, cut to a whole number. 1280x720 has a diagonal of about 1469, so the share is 0.27,
	// the drop of 2.7 becomes 2, and 23 turns into 21. An empty picture takes the full drop of 10,
	// from 16 to 6.
	const Case cases[] = {
		{23, 3840, 2160, 23}, {23, 1920, 1080, 23}, {23, 1280, 720, 21},
		{23, 852, 480, 18},   {16, 320, 180, 8},    {16, 0, 0, 6},
	};
	for (const Case &c : cases)
		QCOMPARE(simpleQualityForSize(c.base, c.width, c.height), c.quality);
}

void TestEncoderSettings::writersAndOpusAdmission()
{
	struct Case {
		FileType type;
		const char *output;
		const char *muxer;
		bool opus;
	};
	// One string for both fragmented types, which differ below in whether they admit Opus.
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
		// A null pointer becomes an empty QByteArray, so the rows without muxer settings can be
		// compared the same way as the others.
		QCOMPARE(QByteArray(writer.muxerSettings), QByteArray(c.muxer));
		QCOMPARE(opusAllowed(c.type), c.opus);
	}
	// MatchObs is no row of the table: just its Opus answer is checked, and that is a refusal.
	QVERIFY(!opusAllowed(FileType::MatchObs));
}

void TestEncoderSettings::videoDefaults()
{
	// The results fit 0.16 bits per pixel, in kbit/s and cut to a whole number: 1920 x 1080 x 30 x
	// 0.16 / 1000 gives 9953. The range is held between 2500 and 100000, which the small and the
	// 7680x4320 pictures reach.
	QCOMPARE(nvencDefaultBitrate(1920, 1080, 30), 9953);
	QCOMPARE(nvencDefaultBitrate(1920, 1080, 60), 19906);
	QCOMPARE(nvencDefaultBitrate(640, 360, 30), 2500);
	QCOMPARE(nvencDefaultBitrate(7680, 4320, 60), 100000);
	QCOMPARE(nvencDefaultBitrate(1, 1, 30), 2500);

	// The returned object belongs to the caller, who gives it back with obs_data_release().
	obs_data_t *nvenc = defaultVideoSettings(VideoEncoderKind::Nvenc, 1920, 1080, 30);
	QCOMPARE(obs_data_get_int(nvenc, "bitrate"), 9953);
	QCOMPARE(QByteArray(obs_data_get_string(nvenc, "rate_control")), QByteArray("CBR"));
	QCOMPARE(obs_data_get_int(nvenc, "bf"), 0);
	// An unset value would read as false too, so the first half proves that lookahead is switched
	// off explicitly.
	QVERIFY(obs_data_has_user_value(nvenc, "lookahead") && !obs_data_get_bool(nvenc, "lookahead"));
	QCOMPARE(obs_data_get_int(nvenc, "keyint_sec"), 2);
	obs_data_release(nvenc);

	obs_data_t *x264 = defaultVideoSettings(VideoEncoderKind::X264, 1920, 1080, 30);
	QCOMPARE(QByteArray(obs_data_get_string(x264, "rate_control")), QByteArray("CRF"));
	QCOMPARE(obs_data_get_int(x264, "crf"), 19);
	QCOMPARE(QByteArray(obs_data_get_string(x264, "preset")), QByteArray("veryfast"));
	QCOMPARE(QByteArray(obs_data_get_string(x264, "tune")), QByteArray("zerolatency"));
	QCOMPARE(obs_data_get_int(x264, "keyint_sec"), 2);
	// CRF steers by quality, so no bitrate may be written beside it.
	QVERIFY(!obs_data_has_user_value(x264, "bitrate"));
	obs_data_release(x264);
}

// These tests need no widgets, so a main without a GUI application is enough and no display is
// required.
QTEST_GUILESS_MAIN(TestEncoderSettings)
#include "test-encoder-settings.moc"
