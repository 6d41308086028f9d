// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/dock.hpp"

void Dock::refreshAvailableItems()
{
	DashboardItems items = listHostItems();
	// An unchanged list ends here, so the naming preview is refreshed only when the host's items
	// differ from the stored ones.
	if (items == availableItems)
		return;
	availableItems = std::move(items);
	refreshNamingPreview();
}

bool Dock::hasSelectedItems() const
{
	return std::any_of(availableItems.cbegin(), availableItems.cend(),
			   [this](const DashboardItem &item) { return selectedUuids.contains(item.uuid); });
}
