// Keeps the dashboard's entries, and the naming line in the header, in step
// with the selection and the host.
#include "dock.hpp"

#include "../control/host-queries.hpp"
#include "../files/naming-pattern.hpp"
#include "elided-label.hpp"

#include <QLabel>

DashboardItems Dock::dashboardEntries() const
{
	DashboardItems entries;
	for (const DashboardItem &item : availableItems) {
		if (selectedUuids.contains(item.uuid))
			entries.append(item);
	}
	// Targets taken off the dashboard keep their entry while they finish or
	// need attention.
	for (const auto &[uuid, target] : targets) {
		const bool listed =
			std::any_of(entries.cbegin(), entries.cend(),
				    [&uuid = uuid](const DashboardItem &entry) { return entry.uuid == uuid; });
		const bool finishingClip = target.clipRecording && target.stopping;
		if (!listed && (finishingClip || target.attention))
			entries.append({target.uuid, target.name, target.typeLabel, target.isScene});
	}
	return entries;
}

void Dock::syncDashboard()
{
	DashboardItems entries = dashboardEntries();
	if (entries == dashboardItems)
		return;
	dashboardItems = std::move(entries);
	emptyLabel->setVisible(dashboardItems.isEmpty());
}

void Dock::refreshNamingPreview()
{
	exampleTime = QDateTime::currentDateTime();
	exampleSceneName = loaded ? currentSceneName() : QStringLiteral("Main Scene");
	exampleCollectionName = loaded ? currentCollectionName() : QStringLiteral("Production");

	const QString pattern = defaultNamingPattern();
	if (pattern != defaultNamingLabel->fullText())
		defaultNamingLabel->setFullText(pattern);
}
