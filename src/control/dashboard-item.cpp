// SPDX-License-Identifier: GPL-2.0-or-later
#include "dashboard-item.hpp"

#include "text/module-text.hpp"

#include <obs-frontend-api.h>
#include <obs.h>

#include <algorithm>

namespace {

// Null text becomes an empty string, so the uuid checks further down need only isEmpty() for both
// cases.
QString utf8(const char *text)
{
	return QString::fromUtf8(text ? text : "");
}

bool offersVideo(obs_source_t *source)
{
	return (obs_source_get_output_flags(source) & OBS_SOURCE_VIDEO) != 0;
}

// Callback for obs_enum_sources, with param pointing at the list to fill. Returning false would
// end the enumeration, so a skipped source returns true as well.
bool appendVideoSource(void *param, obs_source_t *source)
{
	auto *items = static_cast<DashboardItems *>(param);
	const QString uuid = utf8(obs_source_get_uuid(source));
	if (!offersVideo(source) || obs_source_removed(source) || uuid.isEmpty())
		return true;
	items->append({uuid, utf8(obs_source_get_name(source)),
		       utf8(obs_source_get_display_name(obs_source_get_id(source))), false});
	return true;
}

} // namespace

bool dashboardItemBefore(const DashboardItem &a, const DashboardItem &b)
{
	if (a.isScene != b.isScene)
		return a.isScene;
	const int byName = QString::localeAwareCompare(a.name, b.name);
	if (byName != 0)
		return byName < 0;
	// std::sort does not keep equal elements in order, so without this tie-break two items with
	// the same name could swap places between sorts.
	return a.uuid < b.uuid;
}

void sortDashboardItems(DashboardItems &items)
{
	std::sort(items.begin(), items.end(), dashboardItemBefore);
}

DashboardItems sceneItems(obs_source_t *const *scenes, size_t count)
{
	DashboardItems items;
	for (size_t i = 0; i < count; i++) {
		obs_source_t *scene = scenes[i];
		const QString uuid = utf8(obs_source_get_uuid(scene));
		if (uuid.isEmpty() || obs_source_removed(scene))
			continue;
		items.append({uuid, utf8(obs_source_get_name(scene)), moduleText("Item.Scene"), true});
	}
	return items;
}

DashboardItems videoSourceItems()
{
	DashboardItems items;
	obs_enum_sources(appendVideoSource, &items);
	return items;
}

DashboardItems listItemsInHostOrder()
{
	obs_frontend_source_list scenes = {};
	obs_frontend_get_scenes(&scenes);
	DashboardItems items = sceneItems(scenes.sources.array, scenes.sources.num);
	// Freeing the list releases its references to the scenes, so it has to follow sceneItems(),
	// which has copied their texts by then.
	obs_frontend_source_list_free(&scenes);

	items.append(videoSourceItems());
	return items;
}

const DashboardItems &SortedHostItems::refresh()
{
	DashboardItems items = listItemsInHostOrder();
	// Compared with the last listing in host order, not with the sorted one, which would usually
	// differ. A rename or a changed type label also counts as a change.
	if (items == listed)
		return sorted;
	sorted = items;
	sortDashboardItems(sorted);
	listed = std::move(items);
	return sorted;
}
