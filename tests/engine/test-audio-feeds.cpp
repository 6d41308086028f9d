// SPDX-License-Identifier: GPL-2.0-or-later
// The levels the card meters read, with a real libobs delivering real audio:
// a running clip's meter tap on its encoder audio, and a card's own feed on
// its scene or source.
#include "engine/audio-feeds.hpp"
#include "engine/clip-recording.hpp"
#include "engine/scene-renderer.hpp"
#include "headless-obs.hpp"
#include "engine/level-accumulator.hpp"
#include "test-sources.hpp"

#include <obs.h>

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(AudioMode)

namespace {

constexpr int audioWaitMs = 5000;
constexpr int readingMs = 500;
constexpr int readingAttempts = 10;
// A 0.5 sine: its RMS is 0.5 / sqrt(2). A constant level is its own RMS.
constexpr float sineLevel = 0.5f;
const float sineRms = sineLevel / std::sqrt(2.0f);
constexpr float quietLevel = 0.25f;
constexpr float loudLevel = 0.5f;
constexpr float peakTolerance = 0.01f;
// Room for the odd late block, yet well apart from the mean magnitude of a
// sine (0.32), which a meter that averaged instead of squaring would show.
constexpr float rmsTolerance = 0.02f;
constexpr size_t outputChannels = 2; // the fixture's OBS audio is stereo

obs_source_t *createTone(const char *name, double level, double frequency)
{
	obs_data_t *settings = obs_data_create();
	obs_data_set_double(settings, toneLevelKey, level);
	obs_data_set_double(settings, toneFrequencyKey, frequency);
	obs_source_t *source = obs_source_create(toneSourceId, name, settings, nullptr);
	obs_data_release(settings);
	return source;
}

// What the callbacks have gathered so far, without resetting it.
LevelAccumulator::Channel gathered(LevelAccumulator &levels, size_t channel)
{
	std::lock_guard<std::mutex> guard(levels.lock);
	return levels.channels[channel];
}

bool gatheredNothing(LevelAccumulator &levels)
{
	for (size_t channel = 0; channel < LevelAccumulator::channelLimit; channel++) {
		const LevelAccumulator::Channel state = gathered(levels, channel);
		if (state.sampleCount != 0 || state.peak != 0.0f || state.sumOfSquares != 0.0)
			return false;
	}
	return true;
}

QString describeGathered(LevelAccumulator &levels)
{
	const LevelAccumulator::Channel left = gathered(levels, 0);
	return QStringLiteral("%1 samples, peak %2").arg(left.sampleCount).arg(left.peak);
}

QString describe(const MeterLevels &reading)
{
	return QStringLiteral("peak %1/%2, rms %3/%4")
		.arg(reading.peak[0])
		.arg(reading.peak[1])
		.arg(reading.rms[0])
		.arg(reading.rms[1]);
}

bool readsAs(const MeterLevels &reading, float peak, float rms)
{
	for (size_t channel = 0; channel < reading.peak.size(); channel++) {
		const bool present = channel < outputChannels;
		if (std::fabs(reading.peak[channel] - (present ? peak : 0.0f)) > peakTolerance ||
		    std::fabs(reading.rms[channel] - (present ? rms : 0.0f)) > rmsTolerance)
			return false;
	}
	return true;
}

// Whether a half-second reading shows `peak` and `rms` once the callbacks
// deliver. A few readings are allowed: a private output starts with silence
// while its source's audio catches up, and a loaded machine can stall OBS's
// audio for a moment. A wrong level stays wrong in every reading.
bool readsSteadily(LevelAccumulator &levels, float peak, float rms, MeterLevels *last)
{
	*last = MeterLevels();
	if (!QTest::qWaitFor([&levels]() { return gathered(levels, 0).sampleCount > 0; }, audioWaitMs))
		return false;
	takeLevels(levels);
	for (int attempt = 0; attempt < readingAttempts; attempt++) {
		QTest::qWait(readingMs);
		*last = takeLevels(levels);
		if (readsAs(*last, peak, rms))
			return true;
	}
	return false;
}

} // namespace

class TestAudioFeeds : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void meterTapReadsWhatTheEncoderReceives_data();
	void meterTapReadsWhatTheEncoderReceives();
	void switchingTheTapOffResetsAndStopsTheLevels();
	void cardFeedMetersWhatTheModeSays_data();
	void cardFeedMetersWhatTheModeSays();
	void sceneFeedFollowsTheSceneWhenRefreshed();

private:
	obs_source_t *sourceNamed(const QString &name) const;
	std::unique_ptr<ClipRecording> startClip(obs_source_t *source, AudioMode mode);

	HeadlessObs obs;
	QTemporaryDir scratch;
	// OBS's own mix (track 1): a picture and a 0.5 sine.
	obs_scene_t *program = nullptr;
	// A quiet constant level shown and a loud one hidden.
	obs_scene_t *mixed = nullptr;
	obs_source_t *programSine = nullptr;
	obs_source_t *soloSine = nullptr;
	obs_source_t *mutedSine = nullptr;
	obs_source_t *quiet = nullptr;
	obs_source_t *loud = nullptr;
	obs_source_t *picture = nullptr;
	obs_source_t *stillPicture = nullptr;
	obs_sceneitem_t *loudItem = nullptr;
};

void TestAudioFeeds::initTestCase()
{
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	registerSceneRenderer();
	registerToneSource();

	programSine = createTone("Program sine", sineLevel, 440.0);
	soloSine = createTone("Solo sine", sineLevel, 440.0);
	mutedSine = createTone("Muted sine", sineLevel, 440.0);
	obs_source_set_muted(mutedSine, true);
	quiet = createTone("Quiet", quietLevel, 0.0);
	loud = createTone("Loud", loudLevel, 0.0);
	picture = createColorSource("Picture", 320, 180);
	stillPicture = createColorSource("Still picture", 320, 180);

	program = obs_scene_create("Program");
	obs_scene_add(program, picture);
	obs_scene_add(program, programSine);
	mixed = obs_scene_create("Mixed");
	obs_scene_add(mixed, picture);
	obs_scene_add(mixed, quiet);
	loudItem = obs_scene_add(mixed, loud);
	obs_sceneitem_set_visible(loudItem, false);
	obs_set_output_source(0, obs_scene_get_source(program));
}

void TestAudioFeeds::cleanupTestCase()
{
	obs_set_output_source(0, nullptr);
	obs_scene_release(program);
	obs_scene_release(mixed);
	for (obs_source_t *source : {programSine, soloSine, mutedSine, quiet, loud, picture, stillPicture})
		obs_source_release(source);
	obs.stop();
}

obs_source_t *TestAudioFeeds::sourceNamed(const QString &name) const
{
	if (name == QStringLiteral("program"))
		return obs_scene_get_source(program);
	if (name == QStringLiteral("mixed"))
		return obs_scene_get_source(mixed);
	if (name == QStringLiteral("solo sine"))
		return soloSine;
	if (name == QStringLiteral("muted sine"))
		return mutedSine;
	if (name == QStringLiteral("still picture"))
		return stillPicture;
	return nullptr;
}

std::unique_ptr<ClipRecording> TestAudioFeeds::startClip(obs_source_t *source, AudioMode mode)
{
	NamingContext context;
	context.sourceName = QString::fromUtf8(obs_source_get_name(source));
	context.isScene = true;
	auto clip = createClipRecording();
	QString error;
	if (!startClipRecording(*clip,
				{source,
				 {scratch.path(), QStringLiteral("{source}"), context, mode,
				  EncoderChoice::SoftwareX264, FileType::Mkv}},
				&error)) {
		qWarning("clip start failed: %s", qPrintable(error));
		return nullptr;
	}
	return clip;
}

void TestAudioFeeds::meterTapReadsWhatTheEncoderReceives_data()
{
	QTest::addColumn<QString>("target");
	QTest::addColumn<AudioMode>("mode");
	QTest::addColumn<float>("peak");
	QTest::addColumn<float>("rms");

	const AudioMode own = AudioMode::SceneOrSourceAudio;
	QTest::newRow("a scene's mix") << QStringLiteral("program") << own << sineLevel << sineRms;
	QTest::newRow("a hidden item is not recorded") << QStringLiteral("mixed") << own << quietLevel << quietLevel;
	QTest::newRow("OBS track 1 follows OBS's mix")
		<< QStringLiteral("mixed") << AudioMode::ObsTrack1 << sineLevel << sineRms;
	QTest::newRow("silent") << QStringLiteral("program") << AudioMode::Silent << 0.0f << 0.0f;
}

// Every clip is destroyed with its tap still connected: the teardown has to
// take the tap away before the recording it reports into is freed.
void TestAudioFeeds::meterTapReadsWhatTheEncoderReceives()
{
	QFETCH(QString, target);
	QFETCH(AudioMode, mode);
	QFETCH(float, peak);
	QFETCH(float, rms);

	std::unique_ptr<ClipRecording> clip = startClip(sourceNamed(target), mode);
	QVERIFY(clip);
	QVERIFY2(gatheredNothing(clip->meterLevels), "the tap starts off");
	setMeterTap(*clip, true);
	QVERIFY(clip->meterConnected);

	MeterLevels reading;
	QVERIFY2(readsSteadily(clip->meterLevels, peak, rms, &reading), qPrintable(describe(reading)));
	clip.reset();
	// OBS's main audio, which an ObsTrack1 tap listened to, keeps running.
	QTest::qWait(100);
}

void TestAudioFeeds::switchingTheTapOffResetsAndStopsTheLevels()
{
	auto unstarted = createClipRecording();
	setMeterTap(*unstarted, true);
	QVERIFY2(!unstarted->meterConnected, "a clip without encoder audio has nothing to tap");

	std::unique_ptr<ClipRecording> clip = startClip(obs_scene_get_source(program), AudioMode::SceneOrSourceAudio);
	QVERIFY(clip);
	setMeterTap(*clip, true);
	setMeterTap(*clip, true);
	QVERIFY2(clip->meterConnected, "asking twice keeps the one connection");
	QVERIFY(QTest::qWaitFor([&clip]() { return gathered(clip->meterLevels, 0).peak >= 0.45f; }, audioWaitMs));

	setMeterTap(*clip, false);
	QVERIFY(!clip->meterConnected);
	QVERIFY2(gatheredNothing(clip->meterLevels), "switching off drops the levels gathered so far");
	QTest::qWait(readingMs);
	QVERIFY2(gatheredNothing(clip->meterLevels), "nothing is gathered while the tap is off");

	setMeterTap(*clip, true);
	QVERIFY(clip->meterConnected);
	MeterLevels reading;
	QVERIFY2(readsSteadily(clip->meterLevels, sineLevel, sineRms, &reading), qPrintable(describe(reading)));
	setMeterTap(*clip, false);
}

void TestAudioFeeds::cardFeedMetersWhatTheModeSays_data()
{
	QTest::addColumn<QString>("target");
	QTest::addColumn<AudioMode>("mode");
	QTest::addColumn<bool>("metered");
	QTest::addColumn<float>("peak");
	QTest::addColumn<float>("rms");
	QTest::addColumn<bool>("shown");

	const AudioMode own = AudioMode::SceneOrSourceAudio;
	QTest::newRow("a source's own audio")
		<< QStringLiteral("solo sine") << own << true << sineLevel << sineRms << true;
	QTest::newRow("a muted source adds nothing")
		<< QStringLiteral("muted sine") << own << false << 0.0f << 0.0f << true;
	QTest::newRow("a scene's visible sources only")
		<< QStringLiteral("mixed") << own << true << quietLevel << quietLevel << true;
	QTest::newRow("OBS track 1 follows OBS's mix")
		<< QStringLiteral("mixed") << AudioMode::ObsTrack1 << true << sineLevel << sineRms << false;
	QTest::newRow("a source without audio")
		<< QStringLiteral("still picture") << own << false << 0.0f << 0.0f << false;
	QTest::newRow("silent") << QStringLiteral("solo sine") << AudioMode::Silent << false << 0.0f << 0.0f << false;
	QTest::newRow("a missing source") << QStringLiteral("none") << own << false << 0.0f << 0.0f << false;
}

void TestAudioFeeds::cardFeedMetersWhatTheModeSays()
{
	QFETCH(QString, target);
	QFETCH(AudioMode, mode);
	QFETCH(bool, metered);
	QFETCH(float, peak);
	QFETCH(float, rms);
	QFETCH(bool, shown);
	obs_source_t *source = sourceNamed(target);
	// An earlier clip's scene renderer may still be letting go of it.
	QTRY_VERIFY_WITH_TIMEOUT(!source || !obs_source_showing(source), 3000);

	OwnedCardAudioFeed feed = createCardAudioFeed(source, mode);
	QVERIFY(feed);
	if (source)
		QCOMPARE(obs_source_showing(source), shown);
	if (metered) {
		MeterLevels reading;
		QVERIFY2(readsSteadily(feed->levels, peak, rms, &reading), qPrintable(describe(reading)));
	} else {
		QTest::qWait(readingMs);
		QVERIFY2(gatheredNothing(feed->levels), qPrintable(describeGathered(feed->levels)));
	}

	feed.reset();
	if (source)
		QTRY_VERIFY2_WITH_TIMEOUT(!obs_source_showing(source), "the feed stops showing its source", 3000);
}

void TestAudioFeeds::sceneFeedFollowsTheSceneWhenRefreshed()
{
	OwnedCardAudioFeed feed = createCardAudioFeed(obs_scene_get_source(mixed), AudioMode::SceneOrSourceAudio);
	MeterLevels reading;
	QVERIFY2(readsSteadily(feed->levels, quietLevel, quietLevel, &reading), qPrintable(describe(reading)));

	// The list is built when the feed is made and changes only when
	// refreshed.
	obs_sceneitem_set_visible(loudItem, true);
	QTest::qWait(readingMs);
	const bool unchanged = readsSteadily(feed->levels, quietLevel, quietLevel, &reading);
	refreshCardAudioFeed(*feed);
	const float both = quietLevel + loudLevel;
	MeterLevels refreshed;
	const bool followed = readsSteadily(feed->levels, both, both, &refreshed);
	obs_sceneitem_set_visible(loudItem, false);
	QVERIFY2(unchanged, qPrintable(describe(reading)));
	QVERIFY2(followed, qPrintable(describe(refreshed)));
}

QTEST_GUILESS_MAIN(TestAudioFeeds)
#include "test-audio-feeds.moc"
