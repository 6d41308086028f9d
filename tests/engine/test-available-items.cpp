// SPDX-License-Identifier: GPL-2.0-or-later
// What the host offers for the dashboard, enumerated from a real libobs.
#include "control/dashboard-item.hpp"
#include "control/recording-target.hpp"
#include "headless-obs.hpp"
#include "test-sources.hpp"

#include <obs.h>

#include <QTest>

#include <vector>

namespace {

// Each pointer in the list is a counted reference taken by collectScene, and the destructor gives
// them all back. The list therefore has to outlive every use of scenes.data(), and go out of scope
// before libobs is stopped.
struct SceneList {
	std::vector<obs_source_t *> scenes;
	~SceneList()
	{
		for (obs_source_t *scene : scenes)
			obs_source_release(scene);
	}
};

// Takes a reference of its own, since the one obs_enum_scenes lends is good for the length of the
// callback. Returning true keeps the enumeration going; false would end it at this scene.
bool collectScene(void *param, obs_source_t *scene)
{
	static_cast<SceneList *>(param)->scenes.push_back(obs_source_get_ref(scene));
	return true;
}

QStringList names(const DashboardItems &items)
{
	QStringList result;
	for (const DashboardItem &item : items)
		result.append(item.name);
	return result;
}

// Matches by UUID because libobs may alter a name that is already taken. The result points into
// `items`, so it is valid while that list lives unchanged; null means not listed.
const DashboardItem *findUuid(const DashboardItems &items, obs_source_t *source)
{
	const QString uuid = QString::fromUtf8(obs_source_get_uuid(source));
	for (const DashboardItem &item : items) {
		if (item.uuid == uuid)
			return &item;
	}
	return nullptr;
}

} // namespace

class TestAvailableItems : public QObject {
	Q_OBJECT

private Q_SLOTS:
	// Qt Test runs the slots in this order, with the first two around all the tests. Sources made
	// by one test stay alive for the later ones.
	void initTestCase();
	void cleanupTestCase();
	void offersVideoSourcesOnly();
	void sameNamesKeepAStableUuidOrder();
	void scenesComeFirstAndRemovedScenesAreSkipped();
	void sortedListingFollowsRenamesAndRemovals();
	void heldSourceIsShownUntilReleased();

private:
	HeadlessObs obs;
	// References this fixture owns; cleanupTestCase releases them before libobs stops.
	std::vector<obs_source_t *> created;

	// The returned pointer is borrowed from `created`. A test that releases it early must also
	// erase it there, or cleanupTestCase would release it twice.
	obs_source_t *create(const char *type, const char *name)
	{
		obs_source_t *source = obs_source_create(type, name, nullptr, nullptr);
		created.push_back(source);
		return source;
	}
};

void TestAvailableItems::initTestCase()
{
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	// Source types can be registered once libobs is running, so this follows the start.
	registerAudioOnlySource();
}

void TestAvailableItems::cleanupTestCase()
{
	for (obs_source_t *source : created) {
		// Removal asks other holders to let go of the source; the release then drops the fixture's
		// own reference.
		obs_source_remove(source);
		obs_source_release(source);
	}
	created.clear();
	obs.stop();
}

void TestAvailableItems::offersVideoSourcesOnly()
{
	obs_source_t *color = create("color_source_v3", "Backdrop");
	obs_source_t *mic = create("tandrel_test_audio_only", "Mic");
	obs_source_t *gone = create("color_source_v3", "Gone");
	// The fixture still holds a reference, so the source exists but is marked removed when the
	// listing is made.
	obs_source_remove(gone);

	const DashboardItems items = videoSourceItems();
	const DashboardItem *backdrop = findUuid(items, color);
	QVERIFY(backdrop);
	QCOMPARE(backdrop->name, QStringLiteral("Backdrop"));
	QVERIFY(!backdrop->isScene);
	QCOMPARE(backdrop->typeLabel, QString::fromUtf8(obs_source_get_display_name("color_source_v3")));
	// Two empty labels would satisfy the comparison above, so the label must also have text.
	QVERIFY(!backdrop->typeLabel.isEmpty());

	QVERIFY2(!findUuid(items, mic), "an audio-only source is never offered");
	QVERIFY2(!findUuid(items, gone), "a removed source is not offered");
}

void TestAvailableItems::sameNamesKeepAStableUuidOrder()
{
	// libobs renames exact duplicates, but canonically equivalent spellings
	// (composed and decomposed) stay apart and compare equal by locale.
	obs_source_t *first = create("color_source_v3", "Caf\u00e9");
	obs_source_t *second = create("color_source_v3", "Cafe\u0301");
	// Guards the premise of the test: if the locale told the two names apart, the UUID would never
	// decide their order.
	QCOMPARE(QString::localeAwareCompare(QString::fromUtf8(obs_source_get_name(first)),
					     QString::fromUtf8(obs_source_get_name(second))),
		 0);
	// UUIDs are generated, so which source has the lower one differs from run to run.
	QString lower = QString::fromUtf8(obs_source_get_uuid(first));
	QString higher = QString::fromUtf8(obs_source_get_uuid(second));
	if (higher < lower)
		std::swap(lower, higher);

	for (int pass = 0; pass < 3; pass++) {
		DashboardItems items = videoSourceItems();
		sortDashboardItems(items);
		QStringList twins;
		for (const DashboardItem &item : items) {
			// Form C folds the decomposed spelling into the composed one, so both sources match
			// and no other does.
			if (item.name.normalized(QString::NormalizationForm_C) == QStringLiteral("Caf\u00e9"))
				twins.append(item.uuid);
		}
		QCOMPARE(twins, (QStringList{lower, higher}));
	}
}

void TestAvailableItems::scenesComeFirstAndRemovedScenesAreSkipped()
{
	obs_scene_t *zulu = obs_scene_create("Zulu scene");
	obs_scene_t *alpha = obs_scene_create("Alpha scene");
	obs_scene_t *removed = obs_scene_create("Removed scene");
	// Our reference from obs_scene_create remains, so the scene is marked removed without being
	// destroyed.
	obs_source_remove(obs_scene_get_source(removed));
	create("color_source_v3", "Aardvark"); // sorts before every scene name, still comes after them

	SceneList all;
	obs_enum_scenes(collectScene, &all);
	DashboardItems items = sceneItems(all.scenes.data(), all.scenes.size());
	// An empty list would pass this loop; the order check further down is what requires both
	// remaining scenes to be present.
	for (const DashboardItem &item : items) {
		QVERIFY(item.isScene);
		QCOMPARE(item.typeLabel, QStringLiteral("Scene"));
	}
	QVERIFY(!names(items).contains(QStringLiteral("Removed scene")));

	// Scenes and sources are joined first and sorted together, so their grouping has to come from
	// the sort.
	items.append(videoSourceItems());
	sortDashboardItems(items);
	const QStringList ordered = names(items);
	QCOMPARE(ordered.mid(0, 2), (QStringList{QStringLiteral("Alpha scene"), QStringLiteral("Zulu scene")}));
	QCOMPARE(ordered.at(2), QStringLiteral("Aardvark"));

	// These scenes are not in `created`, so they are removed and released here.
	for (obs_scene_t *scene : {zulu, alpha, removed}) {
		obs_source_remove(obs_scene_get_source(scene));
		obs_scene_release(scene);
	}
}

// The sorted listing is kept between passes; whatever changes in libobs
// must still show, in order, at the next one.
void TestAvailableItems::sortedListingFollowsRenamesAndRemovals()
{
	obs_source_t *bravo = create("color_source_v3", "Sorted Bravo");
	obs_source_t *charlie = create("color_source_v3", "Sorted Charlie");
	SortedHostItems listing;
	// Refreshes the same listing each time, and leaves out sources that earlier tests left alive.
	const auto ours = [&listing]() {
		return names(listing.refresh()).filter(QStringLiteral("Sorted "));
	};
	QCOMPARE(ours(), (QStringList{QStringLiteral("Sorted Bravo"), QStringLiteral("Sorted Charlie")}));
	// Nothing changed since the first pass, so a kept listing must give the same answer again.
	QCOMPARE(ours(), (QStringList{QStringLiteral("Sorted Bravo"), QStringLiteral("Sorted Charlie")}));

	// The new name moves this source ahead of Bravo, so a listing that updated the name but kept
	// the old order would fail.
	obs_source_set_name(charlie, "Sorted Able");
	QCOMPARE(ours(), (QStringList{QStringLiteral("Sorted Able"), QStringLiteral("Sorted Bravo")}));

	obs_source_remove(bravo);
	QCOMPARE(ours(), QStringList{QStringLiteral("Sorted Able")});
}

void TestAvailableItems::heldSourceIsShownUntilReleased()
{
	obs_source_t *camera = create("color_source_v3", "Camera");
	QVERIFY(!obs_source_showing(camera));
	{
		RecordingTarget target;
		target.heldSource.hold(obs_source_get_ref(camera));
		QVERIFY(obs_source_showing(camera));

		// The move must carry the showing mark along and leave the first record empty, as both are
		// destroyed at the closing brace.
		RecordingTarget moved = std::move(target);
		QVERIFY(!target.heldSource);
		QVERIFY(obs_source_showing(camera));
	}
	QVERIFY2(!obs_source_showing(camera), "destroying the record releases the showing mark");

	// The reference goes too: once ours is dropped, a weak reference finds nothing.
	obs_weak_source_t *weak = obs_source_get_weak_source(camera);
	{
		HeldSource held;
		held.hold(obs_source_get_ref(camera));
		// Drops the fixture's reference and its entry in `created`, which leaves `held` as the
		// owner under test.
		obs_source_remove(camera);
		obs_source_release(camera);
		created.erase(std::find(created.begin(), created.end(), camera));
		// A successful lookup returns a new strong reference. It is released below, or it would
		// itself keep the source alive past the scope.
		obs_source_t *alive = obs_weak_source_get_source(weak);
		QVERIFY2(alive, "the held reference keeps the source alive");
		obs_source_release(alive);
	}
	QVERIFY(!obs_weak_source_get_source(weak));
	obs_weak_source_release(weak);
}

QTEST_GUILESS_MAIN(TestAvailableItems)
#include "test-available-items.moc"
