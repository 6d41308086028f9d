// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <cstddef>

struct obs_source;
typedef struct obs_source obs_source_t;

// One scene or video source offered by the host, as the dashboard lists it.
struct DashboardItem {
	QString uuid;
	QString name;
	QString typeLabel;
	bool isScene = false;

	bool operator==(const DashboardItem &other) const
	{
		return uuid == other.uuid && name == other.name && typeLabel == other.typeLabel &&
		       isScene == other.isScene;
	}
	bool operator!=(const DashboardItem &other) const { return !(*this == other); }
};

using DashboardItems = QList<DashboardItem>;

// Scenes first, then by locale-aware name, then by uuid (UTF-16 code units),
// so that equal names keep a stable order.
bool dashboardItemBefore(const DashboardItem &a, const DashboardItem &b);
void sortDashboardItems(DashboardItems &items);

// Items for the given scenes; removed scenes and scenes without a uuid are skipped.
DashboardItems sceneItems(obs_source_t *const *scenes, size_t count);

// Items for every input source with video; audio-only, removed and
// uuid-less sources are never offered.
DashboardItems videoSourceItems();

// Everything the host offers now (the front end's scenes, then the video
// sources) in libobs's order, which stays put while they do.
DashboardItems listItemsInHostOrder();

// The host's items in the dashboard's order. The locale-aware sort costs
// more than the listing itself, and the controller asks on every pass
// while the dock shows, so it sorts again only when the listing changed.
class SortedHostItems {
public:
	const DashboardItems &refresh();

private:
	DashboardItems listed;
	DashboardItems sorted;
};
