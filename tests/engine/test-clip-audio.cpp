// SPDX-License-Identifier: GPL-2.0-or-later
// What a clip's audio tracks carry, measured in the written file: the
// source's own audio, the scene's mix of its visible sources, silence, OBS's
// tracks, several of them in one file, and the audio encoder the OBS
// profile asks for.
#include "engine/clip-recording.hpp"
#include "engine/scene-renderer.hpp"
#include "clip-steps.hpp"
#include "controller-test-access.hpp"
#include "headless-obs.hpp"
#include "media-probe.hpp"
#include "test-sources.hpp"
#include "ui/dock.hpp"

#include <obs.h>
#include <util/config-file.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A 0.5 sine peaks at -6 dBFS; AAC keeps it within about a decibel.
constexpr double tonePeakDb = -6.0;
// Narrower than half the 6 dB between the tones used here, so no reading fits two of them: -6
// accepts -7.5 to -4.5, -12 accepts -13.5 to -10.5.
constexpr double toleranceDb = 1.5;
// A peak below this counts as silence. The quietest tone in these tests peaks near -18 dB, far
// above it.
constexpr double silenceDb = -50.0;

// Uses up the caller's reference to `settings`, so a settings builder can be called right in the
// argument list and its result must not be used again.
obs_source_t *createSource(const char *type, const char *name, obs_data_t *settings)
{
	obs_source_t *source = obs_source_create(type, name, settings, nullptr);
	obs_data_release(settings);
	return source;
}

// The level is a linear amplitude, and each halving lowers the peak by about 6 dB: 0.5 gives -6,
// 0.25 gives -12, 0.125 gives -18. The caller owns the returned settings; createSource releases
// them.
obs_data_t *toneSettings(double level)
{
	obs_data_t *settings = obs_data_create();
	obs_data_set_double(settings, toneLevelKey, level);
	obs_data_set_double(settings, toneFrequencyKey, 440.0);
	return settings;
}

// The size matches the canvas, so the colour fills the picture of each scene it is placed in.
obs_data_t *colorSettings()
{
	obs_data_t *settings = obs_data_create();
	obs_data_set_int(settings, "width", 320);
	obs_data_set_int(settings, "height", 180);
	return settings;
}

// A looping media file with a picture and a 0.5 sine, made with ffmpeg.
bool makeMediaFile(const QString &path)
{
	QProcess ffmpeg;
	// Both generated inputs are endless, so the -t after them is what ends the file at ten
	// seconds. PCM audio stores the sine without a lossy codec changing its peak.
	ffmpeg.start(QStringLiteral("ffmpeg"),
		     {QStringLiteral("-v"),
		      QStringLiteral("error"),
		      QStringLiteral("-y"),
		      QStringLiteral("-f"),
		      QStringLiteral("lavfi"),
		      QStringLiteral("-i"),
		      QStringLiteral("testsrc2=size=320x180:rate=30"),
		      QStringLiteral("-f"),
		      QStringLiteral("lavfi"),
		      QStringLiteral("-i"),
		      QStringLiteral("aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=48000"),
		      QStringLiteral("-t"),
		      QStringLiteral("10"),
		      QStringLiteral("-c:v"),
		      QStringLiteral("libx264"),
		      QStringLiteral("-preset"),
		      QStringLiteral("ultrafast"),
		      QStringLiteral("-c:a"),
		      QStringLiteral("pcm_s16le"),
		      path});
	// False if ffmpeg cannot be started, takes over a minute or reports an error. The exit code is
	// read once the process has finished, as it means nothing before.
	return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

} // namespace

class TestClipAudio : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	// Qt Test calls a _data slot first and then runs the slot of the same name once for each row.
	void audioTrackCarriesWhatTheModeSays_data();
	void audioTrackCarriesWhatTheModeSays();
	void profileAudioEncoderIsFollowedWhereTheFormatAllows_data();
	void profileAudioEncoderIsFollowedWhereTheFormatAllows();
	void eachTrackCarriesItsOwnSound_data();
	void eachTrackCarriesItsOwnSound();

private:
	// Records `source` for a few seconds and returns the saved file's path.
	QString record(obs_source_t *source, AudioMode mode, EncoderChoice choice, FileType type,
		       const ProfileEncoderSettings &profile, QString *status,
		       const std::vector<AudioTrackChoice> &tracks = {});

	// What is checked here is the audio; a small picture keeps the
	// video encoders in real time on a busy machine and under the thread
	// sanitizer, whose slower threads would otherwise build up an encoding
	// backlog that delays each stop by minutes.
	HeadlessObs obs{CanvasSize{320, 180}};
	// Holds the generated media file and the recorded clips, and is deleted with the fixture.
	QTemporaryDir scratch;
	// Created in initTestCase and shared by all rows. The fixture owns one reference to each
	// source and scene until cleanupTestCase.
	obs_source_t *media = nullptr;
	obs_source_t *tone = nullptr;
	obs_source_t *mutedTone = nullptr;
	obs_source_t *picture = nullptr;
	// At levels of their own: a tone only OBS's track 2 hears, and one no
	// track of OBS hears, in a scene of its own.
	obs_source_t *trackTwoTone = nullptr;
	obs_source_t *ownTone = nullptr;
	obs_scene_t *ownToneScene = nullptr;
	// These three scenes share one picture and differ in their tone: audible, hidden as a scene
	// item, or muted at the source.
	obs_scene_t *withTone = nullptr;
	obs_scene_t *hiddenTone = nullptr;
	obs_scene_t *muted = nullptr;
};

void TestClipAudio::initTestCase()
{
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	registerSceneRenderer();
	registerToneSource();

	const QString mediaFile = scratch.filePath(QStringLiteral("tone.mkv"));
	// The file has to be complete before the media source below is created with its path.
	QVERIFY(makeMediaFile(mediaFile));
	obs_data_t *mediaSettings = obs_data_create();
	obs_data_set_string(mediaSettings, "local_file", mediaFile.toUtf8().constData());
	obs_data_set_bool(mediaSettings, "looping", true);
	// Play from creation: nothing here makes the source active before the clip starts.
	obs_data_set_bool(mediaSettings, "restart_on_activate", false);
	media = createSource("ffmpeg_source", "Media", mediaSettings);

	tone = createSource(toneSourceId, "Tone", toneSettings(0.5));
	// Muting belongs to the source and would apply in every scene, so the muted case needs a tone
	// of its own.
	mutedTone = createSource(toneSourceId, "Muted tone", toneSettings(0.5));
	obs_source_set_muted(mutedTone, true);
	picture = createSource("color_source_v3", "Picture", colorSettings());
	// OBS's tracks 1 and 2 each hear one tone of their own.
	obs_source_set_audio_mixers(tone, 1u << 0);
	trackTwoTone = createSource(toneSourceId, "Track two tone", toneSettings(0.125));
	// Mixers are a bit mask in which bit 0 is OBS's track 1, so 1u << 1 sends this tone to track 2
	// and no other.
	obs_source_set_audio_mixers(trackTwoTone, 1u << 1);
	// A source enters OBS's mix through an output channel. Channel 0 is taken by the scene set
	// below, so this tone uses channel 1.
	obs_set_output_source(1, trackTwoTone);
	// This tone is placed in ownToneScene alone, and that scene is on no output channel, so OBS's
	// own mix never hears it.
	ownTone = createSource(toneSourceId, "Quiet tone", toneSettings(0.25));
	ownToneScene = obs_scene_create("Own tone");
	obs_scene_add(ownToneScene, picture);
	obs_scene_add(ownToneScene, ownTone);

	withTone = obs_scene_create("With tone");
	obs_scene_add(withTone, picture);
	obs_scene_add(withTone, tone);
	hiddenTone = obs_scene_create("Hidden tone");
	obs_scene_add(hiddenTone, picture);
	// The tone still produces sound here; hiding its scene item is what must keep it out of this
	// scene's mix.
	obs_sceneitem_set_visible(obs_scene_add(hiddenTone, tone), false);
	muted = obs_scene_create("Muted");
	obs_scene_add(muted, picture);
	obs_scene_add(muted, mutedTone);

	// OBS's own mix (track 1) hears the scene on the output channel.
	obs_set_output_source(0, obs_scene_get_source(withTone));
	// The media source has no size until its first frame is decoded, so the tests wait for one
	// before recording it.
	QVERIFY(QTest::qWaitFor([this]() { return obs_source_get_width(media) > 0; }, 10000));
}

void TestClipAudio::cleanupTestCase()
{
	// The output channels hold references too, so they are emptied before the fixture drops its
	// own. libobs is stopped last, when nothing here refers to its objects any more.
	obs_set_output_source(0, nullptr);
	obs_set_output_source(1, nullptr);
	for (obs_scene_t *scene : {withTone, hiddenTone, muted, ownToneScene})
		obs_scene_release(scene);
	for (obs_source_t *source : {media, tone, mutedTone, picture, trackTwoTone, ownTone})
		obs_source_release(source);
	obs.stop();
}

// Starts the clip directly, lets it run, then hands it to a controller's target, because stopping
// and finishing go through the controller. `status` receives the reason when the start fails and
// the target's detail once the stop has finished. An empty path means there is no file to measure.
QString TestClipAudio::record(obs_source_t *source, AudioMode mode, EncoderChoice choice, FileType type,
			      const ProfileEncoderSettings &profile, QString *status,
			      const std::vector<AudioTrackChoice> &tracks)
{
	NamingContext context;
	context.sourceName = QString::fromUtf8(obs_source_get_name(source));
	auto clip = createClipRecording();
	ClipRequest request{scratch.path(), QStringLiteral("{source}"), context, mode, choice, type};
	// With an empty list the mode decides the sound; with entries the list does, as
	// eachTrackCarriesItsOwnSound shows by passing Silent along with three tracks.
	request.audioTracks = tracks;
	if (!startClipRecording(*clip, {source, request, &profile}, status))
		return QString();
	// qWait keeps the event loop running while the clip records, which a plain sleep would not.
	QTest::qWait(3000);

	// Declared before the dock that refers to it, so the dock is destroyed first.
	RecordingController controller;

	Dock dock(controller);
	RecordingTarget &target = ControllerTestAccess::target(controller, QStringLiteral("u"));
	// Ownership of the running clip passes to the target, so `clip` must not be used after this.
	target.life.begin(std::move(clip), monotonicNow());
	if (!stopAndFinishTarget(controller, target))
		return QString();
	*status = target.detail;
	// Tests the beginning of the text because a successful save may carry a note on a second line,
	// as the fallback to AAC does.
	return target.detail.startsWith(QStringLiteral("Saved")) ? target.filePath : QString();
}

void TestClipAudio::audioTrackCarriesWhatTheModeSays_data()
{
	QTest::addColumn<QString>("target");
	// The enum travels as an int, which Qt Test can store without registering the type, and is
	// cast back in the test.
	QTest::addColumn<int>("mode");
	QTest::addColumn<bool>("heard");

	const int own = int(AudioMode::SceneOrSourceAudio);
	QTest::newRow("a source's own audio") << QStringLiteral("media") << own << true;
	QTest::newRow("a scene's visible tone") << QStringLiteral("with tone") << own << true;
	// Expects silence although the tone source itself is sounding.
	QTest::newRow("a hidden item is not mixed") << QStringLiteral("hidden tone") << own << false;
	QTest::newRow("a muted source is not heard") << QStringLiteral("muted") << own << false;
	// Uses the scene with an audible tone, so silence can come from the mode alone.
	QTest::newRow("silent") << QStringLiteral("with tone") << int(AudioMode::Silent) << false;
	// The recorded scene's own mix is silent, so a tone in the file must come from OBS's track 1,
	// which hears the other scene on output channel 0.
	QTest::newRow("OBS track 1 carries OBS's mix")
		<< QStringLiteral("hidden tone") << int(AudioMode::ObsTrack1) << true;
}

void TestClipAudio::audioTrackCarriesWhatTheModeSays()
{
	QFETCH(QString, target);
	QFETCH(int, mode);
	QFETCH(bool, heard);
	// A name that matches none of the first three falls through to the muted scene, so a new row
	// needs its own branch here.
	obs_source_t *source = target == QStringLiteral("media")         ? media
			       : target == QStringLiteral("with tone")   ? obs_scene_get_source(withTone)
			       : target == QStringLiteral("hidden tone") ? obs_scene_get_source(hiddenTone)
									 : obs_scene_get_source(muted);
	QString status;
	const QString file = record(source, AudioMode(mode), EncoderChoice::SoftwareX264, FileType::Mkv,
				    ProfileEncoderSettings(), &status);
	QVERIFY2(!file.isEmpty(), qPrintable(status));
	double mean = 0;
	double peak = 0;
	QVERIFY(measureAudio(file, &mean, &peak));
	// The heard case is bounded on both sides: a tone mixed in twice would reach about 0 dB and
	// fail just as a missing one does.
	if (heard)
		QVERIFY2(qAbs(peak - tonePeakDb) < toleranceDb, qPrintable(QStringLiteral("peak %1 dB").arg(peak)));
	else
		QVERIFY2(peak < silenceDb, qPrintable(QStringLiteral("peak %1 dB").arg(peak)));
}

void TestClipAudio::profileAudioEncoderIsFollowedWhereTheFormatAllows_data()
{
	QTest::addColumn<int>("type");
	QTest::addColumn<QString>("codec");
	// An empty note means the profile's encoder was kept and the status is exactly "Saved".
	QTest::addColumn<QString>("notes");
	QTest::newRow("opus into mkv") << int(FileType::Mkv) << QStringLiteral("opus") << QString();
	QTest::newRow("opus into standard mp4") << int(FileType::StandardMp4) << QStringLiteral("opus") << QString();
	// The fallback must show in both places: AAC in the file and a note in the status.
	QTest::newRow("no opus in mov") << int(FileType::StandardMov) << QStringLiteral("aac")
					<< QStringLiteral("OBS audio encoder unavailable for ISO. Used AAC.");
	QTest::newRow("no opus in mpeg-ts") << int(FileType::MpegTs) << QStringLiteral("aac")
					    << QStringLiteral("OBS audio encoder unavailable for ISO. Used AAC.");
}

void TestClipAudio::profileAudioEncoderIsFollowedWhereTheFormatAllows()
{
	QFETCH(int, type);
	QFETCH(QString, codec);
	QFETCH(QString, notes);
	config_t *config = nullptr;
	// The profile is parsed from memory. RecQuality=Stream makes OBS's simple mode record with the
	// stream's encoders, so the Opus choice applies to recordings too.
	QCOMPARE(config_open_string(&config,
				    "[SimpleOutput]\nRecQuality=Stream\nStreamAudioEncoder=opus\nABitrate=128\n"),
		 CONFIG_SUCCESS);
	const ProfileEncoderSettings profile = readProfileEncoderSettings(config, nullptr);
	// The profile is still used after this, so it must not depend on the open config.
	config_close(config);
	// Checked before recording, so that a misread profile is not mistaken for a wrong choice of
	// encoder later.
	QCOMPARE(profile.audioEncoderId, QByteArray("ffmpeg_opus"));

	QString status;
	// The source is the scene with an audible tone, and MatchObsRecording is paired with the
	// profile read above, unlike the other tests, which pass a default one.
	const QString file = record(obs_scene_get_source(withTone), AudioMode::SceneOrSourceAudio,
				    EncoderChoice::MatchObsRecording, FileType(type), profile, &status);
	QVERIFY2(!file.isEmpty(), qPrintable(status));
	const MediaInfo info = probeMedia(file);
	QCOMPARE(info.audioCodec, codec);
	QCOMPARE(status, notes.isEmpty() ? QStringLiteral("Saved") : QStringLiteral("Saved\n") + notes);
	// Otherwise the file would still be in the shared folder when a later row records the same
	// scene under the same name pattern.
	QFile::remove(file);
}

// Levels told apart: the own tone at 0.25, OBS's track 1 tone at 0.5 and
// its track 2 tone at 0.125 peak 6 dB apart.
void TestClipAudio::eachTrackCarriesItsOwnSound_data()
{
	QTest::addColumn<int>("type");
	QTest::addColumn<QStringList>("tracks");
	// One entry for each track expected in the file, in file order; its length is also the
	// expected number of tracks.
	QTest::addColumn<QList<double>>("peaks");
	QTest::addColumn<QStringList>("titles");
	QTest::addColumn<QString>("notes");

	// Deliberately not in OBS's numeric order: tracks written as 1 then 2 would give -6 before -18
	// and fail against the peaks below.
	const QStringList threeTracks = {QStringLiteral("scene_or_source"), QStringLiteral("obs_track_2"),
					 QStringLiteral("obs_track_1")};
	const QList<double> threePeaks = {-12.0, -18.0, -6.0};
	// The scene's own sound is titled with the scene's name, the others with their OBS track
	// number.
	const QStringList threeTitles = {QStringLiteral("Own tone"), QStringLiteral("OBS track 2"),
					 QStringLiteral("OBS track 1")};
	QTest::newRow("mkv") << int(FileType::Mkv) << threeTracks << threePeaks << threeTitles << QString();
	QTest::newRow("hybrid mp4") << int(FileType::HybridMp4) << threeTracks << threePeaks << threeTitles
				    << QString();
	// MPEG-TS has no place for a track's title.
	QTest::newRow("mpeg-ts") << int(FileType::MpegTs) << threeTracks << threePeaks
				 << QStringList{QString(), QString(), QString()} << QString();
	// Two tracks are asked for and one is expected. Keeping the second instead of the first would
	// peak near -12 dB rather than -18 and fail. The empty title list skips the title check.
	QTest::newRow("flv holds the first only")
		<< int(FileType::Flv) << QStringList{QStringLiteral("obs_track_2"), QStringLiteral("scene_or_source")}
		<< QList<double>{-18.0} << QStringList()
		<< QStringLiteral("FLV files hold one audio track. Recorded the first only.");
}

void TestClipAudio::eachTrackCarriesItsOwnSound()
{
	QFETCH(int, type);
	QFETCH(QStringList, tracks);
	QFETCH(QList<double>, peaks);
	QFETCH(QStringList, titles);
	QFETCH(QString, notes);
	std::vector<AudioTrackChoice> choices;
	// Every name in the rows must be one that fromName knows, since its result is dereferenced at
	// once.
	for (const QString &name : tracks)
		choices.push_back(*AudioTrackChoice::fromName(name));

	QString status;
	// The mode is Silent, so whatever is heard in the file comes from the track list.
	const QString file = record(obs_scene_get_source(ownToneScene), AudioMode::Silent, EncoderChoice::SoftwareX264,
				    FileType(type), ProfileEncoderSettings(), &status, choices);
	QVERIFY2(!file.isEmpty(), qPrintable(status));
	QCOMPARE(status, notes.isEmpty() ? QStringLiteral("Saved") : QStringLiteral("Saved\n") + notes);
	const MediaInfo info = probeMedia(file);
	// Compared before the loop, so a surplus track fails as well as a missing one.
	QCOMPARE(info.audioTitles.size(), peaks.size());
	if (!titles.isEmpty())
		QCOMPARE(info.audioTitles, titles);
	// Tracks count from 0 here: in the three-track rows, track 1 is OBS's track 2 and must peak
	// between -19.5 and -16.5 dB.
	for (int track = 0; track < peaks.size(); track++) {
		double mean = 0;
		double peak = 0;
		QVERIFY(measureAudio(file, &mean, &peak, track));
		QVERIFY2(qAbs(peak - peaks[track]) < toleranceDb,
			 qPrintable(QStringLiteral("track %1: peak %2 dB, wanted %3 dB")
					    .arg(track)
					    .arg(peak)
					    .arg(peaks[track])));
	}
	QFile::remove(file);
}

QTEST_MAIN(TestClipAudio)
#include "test-clip-audio.moc"
