// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording-controller.hpp"

#include <algorithm>

void RecordingController::refreshAvailableItems()
{
	DashboardItems items = host().listItems();
	if (items == offeredItems)
		return;
	offeredItems = std::move(items);
	refreshNamingExamples();
}

bool RecordingController::hasSelectedItems() const
{
	// A selected uuid counts only while its item is offered, so a selection of nothing but
	// vanished items gives false.
	return std::any_of(offeredItems.cbegin(), offeredItems.cend(),
			   [this](const DashboardItem &item) { return selection.contains(item.uuid); });
}

DashboardItems RecordingController::dashboardEntries() const
{
	DashboardItems entries;
	for (const DashboardItem &item : offeredItems) {
		if (selection.contains(item.uuid))
			entries.append(item);
	}
	// Targets taken off the dashboard keep their entry while they finish or
	// need attention.
	for (const auto &[uuid, target] : targetRecords) {
		// A target that is selected and still offered was added above; matching by uuid keeps it
		// from being listed twice.
		const bool listed =
			std::any_of(entries.cbegin(), entries.cend(),
				    [&uuid = uuid](const DashboardItem &entry) { return entry.uuid == uuid; });
		// The entry is built from the target's own record, as its item may no longer be among the
		// offered ones.
		if (!listed && (target.life.isStopping() || target.life.needsAttention()))
			entries.append({target.uuid, target.name, target.typeLabel, target.isScene});
	}
	return entries;
}
