// SPDX-License-Identifier: GPL-2.0-or-later
// While OBS's own recording runs, its encoders are what a matching clip
// follows, whatever the profile's keys say.
#include "engine/encoder-settings.hpp"
#include "headless-obs.hpp"

#include <obs.h>
#include <util/config-file.h>

#include <QTemporaryDir>
#include <QTest>

// Uses a real output with real encoders, because the switch under test depends on whether that
// output is active.
class TestRunningRecording : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase() { QVERIFY2(obs.start(&error), qPrintable(error)); }
	void cleanupTestCase() { obs.stop(); }
	void runningEncodersReplaceTheProfile();

private:
	HeadlessObs obs;
	QString error;
};

void TestRunningRecording::runningEncodersReplaceTheProfile()
{
	config_t *profile = nullptr;
	// Each value differs from the encoders set up below: Opus against AAC, 160 against 96, NVENC
	// against x264. Every check therefore shows which side was read.
	QCOMPARE(config_open_string(&profile,
				    "[SimpleOutput]\nRecQuality=Stream\nStreamAudioEncoder=opus\nABitrate=160\n"
				    "StreamEncoder=nvenc\n"),
		 CONFIG_SUCCESS);

	// OBS's recording: the main canvas into x264 at CRF 27 and AAC at 96 kb/s.
	QTemporaryDir folder;
	obs_data_t *audioSettings = obs_data_create();
	obs_data_set_int(audioSettings, "bitrate", 96);
	obs_encoder_t *audio = obs_audio_encoder_create("ffmpeg_aac", "main aac", audioSettings, 0, nullptr);
	obs_data_release(audioSettings);
	obs_data_t *videoSettings = obs_data_create();
	obs_data_set_string(videoSettings, "rate_control", "CRF");
	obs_data_set_int(videoSettings, "crf", 27);
	obs_encoder_t *video = obs_video_encoder_create("obs_x264", "main x264", videoSettings, nullptr);
	obs_data_release(videoSettings);
	// Both encoders need their audio or video feed before the output can start.
	obs_encoder_set_audio(audio, obs_get_audio());
	obs_encoder_set_video(video, obs_get_video());
	obs_data_t *outputSettings = obs_data_create();
	obs_data_set_string(outputSettings, "path", folder.filePath(QStringLiteral("main.mkv")).toUtf8().constData());
	obs_output_t *output = obs_output_create("ffmpeg_muxer", "main recording", outputSettings, nullptr);
	obs_data_release(outputSettings);
	obs_output_set_video_encoder(output, video);
	obs_output_set_audio_encoder(output, audio, 0);

	// Not recording yet: the profile's keys.
	ProfileEncoderSettings idle = readProfileEncoderSettings(profile, output);
	// The output already has its x264 and AAC encoders here, yet the profile still decides: having
	// encoders is not enough, the output must be running.
	QCOMPARE(idle.audioEncoderId, QByteArray("ffmpeg_opus"));
	QCOMPARE(idle.videoEncoderId, QByteArray("ffmpeg_nvenc"));
	QCOMPARE(obs_data_get_int(idle.audioSettings, "bitrate"), 160);

	QVERIFY(obs_output_start(output));
	// Profile and output are the same as in the first read; starting the output is all that
	// changed between the two.
	ProfileEncoderSettings running = readProfileEncoderSettings(profile, output);
	QCOMPARE(running.audioEncoderId, QByteArray("ffmpeg_aac"));
	QCOMPARE(obs_data_get_int(running.audioSettings, "bitrate"), 96);
	QCOMPARE(running.videoEncoderId, QByteArray("obs_x264"));
	QCOMPARE(QByteArray(obs_data_get_string(running.videoSettings, "rate_control")), QByteArray("CRF"));
	QCOMPARE(obs_data_get_int(running.videoSettings, "crf"), 27);
	QVERIFY(running.sizedQualityKey.isEmpty());

	obs_output_stop(output);
	// Stopping goes on after obs_output_stop returns, so the test waits until the output is
	// inactive before it releases the output and then the encoders it used.
	QVERIFY(QTest::qWaitFor([output]() { return !obs_output_active(output); }, 10000));
	obs_output_release(output);
	obs_encoder_release(video);
	obs_encoder_release(audio);
	config_close(profile);
}

QTEST_GUILESS_MAIN(TestRunningRecording)
#include "test-running-recording.moc"
