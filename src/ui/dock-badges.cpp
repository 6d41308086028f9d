// SPDX-License-Identifier: GPL-2.0-or-later
// The dock's marks in OBS's own scene and source lists: which of the items it
// records are shown there, and in which state. The badge widget and the
// search of the host's lists are indicators/list-badges.*.
#include "dock.hpp"

#include "engine/clip-recording.hpp"
#include "indicators/list-badges.hpp"

#include <QHash>
#include <QListView>
#include <QListWidget>

namespace {

struct RecordedNames {
	QSet<QString> all;
	QSet<QString> scenes;
};

bool isRecordedNow(const RecordingTargets &targets, const QString &uuid)
{
	const auto found = targets.find(uuid);
	if (found == targets.end())
		return false;
	const ClipLife &life = found->second.life;
	return life.isRecording() && !life.clip()->hasStopped();
}

// A name shared by two items cannot tell their source-list rows apart, so
// no row of that name is badged; the scene list keeps such names because it
// only lists scenes.
RecordedNames recordedNames(const DashboardItems &items, const RecordingTargets &targets)
{
	RecordedNames names;
	QHash<QString, int> occurrences;
	for (const DashboardItem &item : items) {
		occurrences[item.name]++;
		if (!isRecordedNow(targets, item.uuid))
			continue;
		names.all.insert(item.name);
		if (item.isScene)
			names.scenes.insert(item.name);
	}
	for (auto it = occurrences.cbegin(); it != occurrences.cend(); ++it) {
		if (it.value() > 1)
			names.all.remove(it.key());
	}
	return names;
}

} // namespace

void Dock::refreshListBadges()
{
	const RecordedNames names = control.run().isRecording()
					    ? recordedNames(control.availableItems(), control.targets())
					    : RecordedNames();
	refreshSceneListIcons(names.scenes);
	if (names.all.isEmpty() && !sourceBadgesShown)
		return;
	if (!sourceTreeView)
		sourceTreeView = findHostSourceList(hostMainWindow());
	if (!sourceTreeView)
		return;
	sourceBadgesShown = false;
	QAbstractItemModel *model = sourceTreeView->model();
	if (!model)
		return;
	for (int row = 0; row < model->rowCount(); row++) {
		const QModelIndex index = model->index(row, 0);
		QWidget *rowWidget = sourceTreeView->indexWidget(index);
		if (!rowWidget || !rowWidget->inherits("SourceTreeItem"))
			continue;
		const QString name = model->data(index, Qt::AccessibleTextRole).toString();
		if (refreshRowBadge(rowWidget, name, names.all, control.run().isPaused()))
			sourceBadgesShown = true;
	}
}

void Dock::refreshSceneListIcons(const QSet<QString> &recordedSceneNames)
{
	if (recordedSceneNames.isEmpty() && !sceneIconsShown)
		return;
	if (!sceneTreeWidget)
		sceneTreeWidget = findHostSceneList(hostMainWindow());
	if (!sceneTreeWidget)
		return;
	sceneIconsShown = false;
	const QIcon &wanted = control.run().isPaused() ? pausedIcon : recordIcon;
	for (int i = 0; i < sceneTreeWidget->count(); i++) {
		QListWidgetItem *item = sceneTreeWidget->item(i);
		const QIcon icon = item->icon();
		const bool ownIcon =
			icon.cacheKey() == recordIcon.cacheKey() || icon.cacheKey() == pausedIcon.cacheKey();
		// An item showing any other icon belongs to the host or another
		// plug-in: never touch it.
		if (recordedSceneNames.contains(item->text()) && (ownIcon || icon.isNull())) {
			if (icon.cacheKey() != wanted.cacheKey())
				item->setIcon(wanted);
			sceneIconsShown = true;
		} else if (ownIcon) {
			item->setIcon(QIcon());
		}
	}
}
