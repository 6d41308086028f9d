// SPDX-License-Identifier: GPL-2.0-or-later
// Which sources make up a scene's own audio, and how they are mixed, with a
// real libobs delivering real audio ticks.
#include "engine/scene-audio.hpp"
#include "headless-obs.hpp"
#include "test-sources.hpp"

#include <obs.h>
#include <obs.hpp>

#include <QTest>

#include <cmath>
#include <mutex>
#include <vector>

namespace {

// A removed scene item lets go of its source on OBS's video thread, which a
// busy machine runs late: wait for the source to go, without keeping it.
bool sourceGoes(obs_weak_source_t *weak)
{
	return QTest::qWaitFor(
		[weak]() {
			// A living source comes back with an added reference, which is dropped again at the
			// end of each poll. Held any longer, it would keep alive the very source being waited
			// for.
			OBSSourceAutoRelease alive = obs_weak_source_get_source(weak);
			return !alive;
		},
		10000);
}

constexpr int audioWaitMs = 5000;

QStringList namesOf(const std::vector<obs_source_t *> &sources)
{
	QStringList names;
	for (obs_source_t *source : sources)
		names.append(QString::fromUtf8(obs_source_get_name(source)));
	return names;
}

// Watches OBS's main audio ticks and mixes the list's sources at each, as the
// recording's scene-mix callback does; remembers whether a whole block came
// out at the expected level and the largest magnitude ever mixed.
class MixProbe {
public:
	// Keeps a reference to the list, not a copy, so the list must outlive the probe. The members
	// are set before the body connects, so a tick that comes at once finds them ready.
	explicit MixProbe(const SceneAudioSourceList &mixed) : list(mixed)
	{
		audio_output_connect(obs_get_audio(), 0, nullptr, onTick, this);
	}
	// Ends the ticks before the probe goes, since the callback works on both the probe and its
	// list.
	~MixProbe() { audio_output_disconnect(obs_get_audio(), 0, onTick, this); }
	MixProbe(const MixProbe &) = delete;
	MixProbe &operator=(const MixProbe &) = delete;

	// From now on, looks for `inARow` whole blocks in a row at `level`.
	void expect(float level, int inARow = 1)
	{
		// The streak restarts together with the new level under one lock, so blocks that matched
		// an earlier level do not count towards this one.
		std::lock_guard<std::mutex> guard(lock);
		expected = level;
		required = inARow;
		streak = 0;
	}
	bool sawExpectedBlocks() const
	{
		std::lock_guard<std::mutex> guard(lock);
		return streak >= required;
	}
	float peak() const
	{
		std::lock_guard<std::mutex> guard(lock);
		return largest;
	}

private:
	// Runs on OBS's audio thread, while the tests set and read the probe from their own; hence the
	// lock in record. The block lives on this call's stack and must be read before the call
	// returns.
	static void onTick(void *param, size_t, audio_data *data)
	{
		auto *probe = static_cast<MixProbe *>(param);
		float block[sceneMixBlockFloats];
		audio_data mixed = {};
		mixSceneAudio(probe->list, data, block, channels, &mixed);
		probe->record(mixed);
	}

	void record(const audio_data &mixed)
	{
		std::lock_guard<std::mutex> guard(lock);
		// A tick that brings no frames does not count as a match and breaks the streak.
		bool whole = mixed.frames > 0;
		for (size_t channel = 0; channel < channels; channel++) {
			const float *plane = reinterpret_cast<const float *>(mixed.data[channel]);
			for (uint32_t i = 0; i < mixed.frames; i++) {
				// The peak is never reset, not even by expect, so it covers the blocks mixed since
				// the probe was made.
				largest = std::max(largest, std::fabs(plane[i]));
				// One sample in either channel that is off by a millionth or more spoils the whole
				// block.
				whole = whole && std::fabs(plane[i] - expected) < 1e-6f;
			}
		}
		// Once the streak is long enough it is left alone, so a later block that differs cannot
		// undo a success before the waiting test polls for it.
		if (streak < required)
			streak = whole ? streak + 1 : 0;
	}

	static constexpr size_t channels = 2;
	const SceneAudioSourceList &list;
	mutable std::mutex lock;
	float expected = 0.0f;
	int required = 1;
	int streak = 0;
	float largest = 0.0f;
};

} // namespace

class TestSceneAudio : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void cleanup();
	void listsVisibleAudioSourcesOnce();
	void holdsSourcesUntilTheyLeave();
	void mixesEachListedSourceOnce_data();
	void mixesEachListedSourceOnce();
	void removedSourceLeavesTheMix();

private:
	obs_source_t *audioOnly(const char *name);
	obs_source_t *tone(const char *name, double level);
	obs_scene_t *scene(const char *name);
	obs_sceneitem_t *hiddenItem(obs_scene_t *parent, obs_source_t *source);
	obs_sceneitem_t *group(obs_scene_t *parent, const char *name, obs_source_t *member);

	HeadlessObs obs;
	std::vector<obs_source_t *> created;
};

void TestSceneAudio::initTestCase()
{
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	registerAudioOnlySource();
	registerToneSource();
}

void TestSceneAudio::cleanupTestCase()
{
	obs.stop();
}

// Qt Test calls this after each test function, also after a failed one, so the tests need no
// release code of their own for what is in created.
void TestSceneAudio::cleanup()
{
	for (auto it = created.rbegin(); it != created.rend(); ++it) {
		obs_source_remove(*it);
		obs_source_release(*it);
	}
	created.clear();
}

// The reference goes to created and is released in cleanup; callers must not release the source
// themselves.
obs_source_t *TestSceneAudio::audioOnly(const char *name)
{
	obs_source_t *source = obs_source_create("tandrel_test_audio_only", name, nullptr, nullptr);
	created.push_back(source);
	return source;
}

obs_source_t *TestSceneAudio::tone(const char *name, double level)
{
	obs_data_t *settings = obs_data_create();
	obs_data_set_double(settings, toneLevelKey, level);
	obs_source_t *source = obs_source_create(toneSourceId, name, settings, nullptr);
	obs_data_release(settings);
	created.push_back(source);
	return source;
}

obs_scene_t *TestSceneAudio::scene(const char *name)
{
	obs_scene_t *created_scene = obs_scene_create(name);
	// A scene and its source share one reference, and obs_scene_get_source adds none, so releasing
	// the source in cleanup also lets go of the scene.
	created.push_back(obs_scene_get_source(created_scene));
	return created_scene;
}

obs_sceneitem_t *TestSceneAudio::hiddenItem(obs_scene_t *parent, obs_source_t *source)
{
	obs_sceneitem_t *item = obs_scene_add(parent, source);
	obs_sceneitem_set_visible(item, false);
	return item;
}

obs_sceneitem_t *TestSceneAudio::group(obs_scene_t *parent, const char *name, obs_source_t *member)
{
	obs_sceneitem_t *groupItem = obs_scene_add_group2(parent, name, false);
	// The member is first added to the parent scene, because a group takes over an existing scene
	// item and not a source.
	obs_sceneitem_group_add_item(groupItem, obs_scene_add(parent, member));
	return groupItem;
}

void TestSceneAudio::listsVisibleAudioSourcesOnce()
{
	obs_source_t *shown = audioOnly("Shown");
	obs_source_t *video = obs_source_create("color_source_v3", "Video only", nullptr, nullptr);
	created.push_back(video);

	obs_scene_t *deep = scene("Deep");
	obs_scene_add(deep, audioOnly("Deepest"));
	obs_scene_t *nested = scene("Nested");
	obs_scene_add(nested, audioOnly("In nested"));
	obs_scene_add(nested, obs_scene_get_source(deep));
	obs_scene_add(nested, shown);
	obs_scene_t *hiddenNested = scene("Hidden nested");
	obs_scene_add(hiddenNested, audioOnly("In hidden nested"));

	obs_scene_t *main = scene("Main");
	obs_scene_add(main, shown);
	hiddenItem(main, audioOnly("Hidden"));
	obs_scene_add(main, video);
	obs_scene_add(main, obs_scene_get_source(nested));
	hiddenItem(main, obs_scene_get_source(hiddenNested));
	group(main, "Group", audioOnly("In group"));
	obs_sceneitem_set_visible(group(main, "Hidden group", audioOnly("In hidden group")), false);
	obs_scene_add(main, shown);

	SceneAudioSourceList list;
	// "Shown" comes first; the hidden item and the video-only source are passed over. "Nested"
	// adds "In nested" and, through "Deep", "Deepest", while its own "Shown" is a repeat. The
	// visible group adds "In group", and the last "Shown" is a repeat again.
	refreshSceneAudioSources(list, obs_scene_get_source(main));
	// Depth first in item order; every source once, however often it shows.
	QCOMPARE(namesOf(list.listedSources()), (QStringList{"Shown", "In nested", "Deepest", "In group"}));

	// A refresh follows the scene as it changes.
	obs_sceneitem_set_visible(obs_scene_find_source(main, "Nested"), false);
	refreshSceneAudioSources(list, obs_scene_get_source(main));
	// Hiding "Nested" also takes out "Deepest", which showed only through it. "Shown" stays,
	// because the main scene has it directly.
	QCOMPARE(namesOf(list.listedSources()), (QStringList{"Shown", "In group"}));

	refreshSceneAudioSources(list, video);
	QVERIFY2(list.listedSources().empty(), "a source that is not a scene has no scene audio");
}

void TestSceneAudio::holdsSourcesUntilTheyLeave()
{
	obs_scene_t *main = scene("Holding");
	// Made without the audioOnly helper, because the test has to give up its own reference midway;
	// cleanup would release it a second time.
	obs_source_t *leaving = obs_source_create("tandrel_test_audio_only", "Leaving", nullptr, nullptr);
	obs_sceneitem_t *item = obs_scene_add(main, leaving);
	obs_weak_source_t *weak = obs_source_get_weak_source(leaving);

	{
		SceneAudioSourceList list;
		refreshSceneAudioSources(list, obs_scene_get_source(main));
		obs_sceneitem_remove(item);
		obs_source_release(leaving);
		obs_source_t *alive = obs_weak_source_get_source(weak);
		QVERIFY2(alive, "the list keeps its sources alive");
		obs_source_release(alive);

		// The item is gone from the scene, so this refresh must drop the source while the list
		// itself lives on.
		refreshSceneAudioSources(list, obs_scene_get_source(main));
		QVERIFY(list.listedSources().empty());
		QVERIFY2(sourceGoes(weak), "the refresh released the source that left");
	}
	obs_weak_source_release(weak);

	// Destroying the list releases what it still holds.
	obs_source_t *kept = obs_source_create("tandrel_test_audio_only", "Kept", nullptr, nullptr);
	item = obs_scene_add(main, kept);
	weak = obs_source_get_weak_source(kept);
	{
		SceneAudioSourceList list;
		refreshSceneAudioSources(list, obs_scene_get_source(main));
		obs_sceneitem_remove(item);
		obs_source_release(kept);
		// There is no refresh after the removal, so the list still holds the source and its
		// destructor has to release it at the end of this block.
		QCOMPARE(list.listedSources().size(), size_t(1));
	}
	QVERIFY(sourceGoes(weak));
	obs_weak_source_release(weak);
}

void TestSceneAudio::mixesEachListedSourceOnce_data()
{
	QTest::addColumn<double>("twiceShown");
	QTest::addColumn<double>("onceShown");
	QTest::addColumn<float>("mixed");

	// The first source is in the scene twice but counts once: 0.25 + 0.5 = 0.75, where counting it
	// twice would give 1.0. In the next rows 0.7 + 0.6 = 1.3 is held at 1.0, and -1.3 at -1.0.
	QTest::newRow("sum") << 0.25 << 0.5 << 0.75f;
	QTest::newRow("clamped above") << 0.7 << 0.6 << 1.0f;
	QTest::newRow("clamped below") << -0.7 << -0.6 << -1.0f;
}

void TestSceneAudio::mixesEachListedSourceOnce()
{
	QFETCH(double, twiceShown);
	QFETCH(double, onceShown);
	QFETCH(float, mixed);

	obs_scene_t *main = scene("Mixed");
	obs_source_t *first = tone("Twice shown", twiceShown);
	obs_scene_add(main, first);
	obs_scene_add(main, tone("Once shown", onceShown));
	obs_scene_add(main, first);
	// If the hidden tone were mixed in, the first row would come out at 0.875 and miss its
	// expected level.
	hiddenItem(main, tone("Hidden tone", 0.125));

	// The list is declared before the probe, so the probe disconnects before the list is
	// destroyed.
	SceneAudioSourceList list;
	MixProbe probe(list);
	probe.expect(mixed);
	// The probe is already connected, so this refresh runs while audio ticks may be mixing the
	// same list.
	refreshSceneAudioSources(list, obs_scene_get_source(main));
	QTRY_VERIFY_WITH_TIMEOUT(probe.sawExpectedBlocks(), audioWaitMs);
	QVERIFY2(probe.peak() <= 1.0f, qPrintable(QString::number(probe.peak())));
}

void TestSceneAudio::removedSourceLeavesTheMix()
{
	obs_scene_t *main = scene("Removal");
	obs_scene_add(main, tone("Staying", 0.25));
	obs_source_t *removed = tone("Removed", 0.5);
	obs_scene_add(main, removed);

	SceneAudioSourceList list;
	MixProbe probe(list);
	probe.expect(0.75f);
	refreshSceneAudioSources(list, obs_scene_get_source(main));
	QTRY_VERIFY_WITH_TIMEOUT(probe.sawExpectedBlocks(), audioWaitMs);

	// Still listed, and its scene item lingers until the scene is next
	// rendered, but from now on half a second of ticks goes without it.
	obs_source_remove(removed);
	// A single block could match by chance of timing; 25 in a row show that the source stays out.
	// At 48 kHz with 1024 frames a block, that is about 0.53 seconds.
	probe.expect(0.25f, 25);
	QTRY_VERIFY_WITH_TIMEOUT(probe.sawExpectedBlocks(), audioWaitMs);
	// Both sources are still listed, so it is the mixing that leaves out a removed source; the
	// list changes with the next refresh.
	QCOMPARE(list.listedSources().size(), size_t(2));

	refreshSceneAudioSources(list, obs_scene_get_source(main));
	QCOMPARE(namesOf(list.listedSources()), QStringList{"Staying"});
}

QTEST_GUILESS_MAIN(TestSceneAudio)
#include "test-scene-audio.moc"
