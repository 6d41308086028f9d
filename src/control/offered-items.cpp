// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording-controller.hpp"

void RecordingController::refreshAvailableItems()
{
	DashboardItems items = host().listItems();
	if (items == availableItems)
		return;
	availableItems = std::move(items);
	refreshNaming();
}

bool RecordingController::hasSelectedItems() const
{
	return std::any_of(availableItems.cbegin(), availableItems.cend(),
			   [this](const DashboardItem &item) { return selectedUuids.contains(item.uuid); });
}
