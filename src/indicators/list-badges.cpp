// SPDX-License-Identifier: GPL-2.0-or-later
// Marks in OBS's own scene and source lists for what the plug-in records.
// The lists belong to the host: they are found by object and class name and
// only the plug-in's own marks are ever added or removed.
#include "list-badges.hpp"

#include "engine/clip-recording.hpp"
#include "files/module-text.hpp"
#include "ui/dock.hpp"

#include <QBoxLayout>
#include <QCheckBox>
#include <QHash>
#include <QListView>
#include <QListWidget>
#include <QPainter>

namespace {

const QString badgeName = QStringLiteral("tandrelRecordingBadge");

struct RecordedNames {
	QSet<QString> all;
	QSet<QString> scenes;
};

template <typename T> T *childNamedInheriting(QObject *root, const QString &objectName, const char *className)
{
	if (!root)
		return nullptr;
	const QList<T *> candidates = root->findChildren<T *>(objectName);
	for (T *candidate : candidates) {
		if (candidate->inherits(className))
			return candidate;
	}
	return nullptr;
}

QListView *findSourceList(QWidget *mainWindow)
{
	QWidget *sourcesDock = mainWindow ? mainWindow->findChild<QWidget *>(QStringLiteral("sourcesDock")) : nullptr;
	return childNamedInheriting<QListView>(sourcesDock, QStringLiteral("sources"), "SourceTree");
}

QListWidget *findSceneList(QWidget *mainWindow)
{
	return childNamedInheriting<QListWidget>(mainWindow, QStringLiteral("scenes"), "SceneTree");
}

bool isRecordedNow(const RecordingTargets &targets, const QString &uuid)
{
	const auto found = targets.find(uuid);
	if (found == targets.end())
		return false;
	const ClipRecording *clip = found->second.clipRecording.get();
	return clip && !found->second.stopping && !clip->hasStopped();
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

QCheckBox *visibilityToggle(QWidget *row, const QBoxLayout *layout)
{
	const QList<QCheckBox *> boxes = row->findChildren<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly);
	for (QCheckBox *box : boxes) {
		const QStringList words = box->property("class").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
		if (words.contains(QStringLiteral("indicator-visibility")) && layout->indexOf(box) >= 0)
			return box;
	}
	return nullptr;
}

// Places a new badge just before the row's visibility toggle; rows laid out
// any other way get none.
RecordingBadge *addBadge(QWidget *row)
{
	auto *layout = qobject_cast<QBoxLayout *>(row->layout());
	QCheckBox *toggle = layout ? visibilityToggle(row, layout) : nullptr;
	if (!toggle)
		return nullptr;
	auto *badge = new RecordingBadge(row);
	layout->insertWidget(layout->indexOf(toggle), badge, 0, Qt::AlignVCenter);
	badge->show();
	return badge;
}

// True when the row carries a badge afterwards.
bool refreshRowBadge(QWidget *row, const QString &name, const QSet<QString> &recorded, bool paused)
{
	auto *badge = dynamic_cast<RecordingBadge *>(row->findChild<QWidget *>(badgeName, Qt::FindDirectChildrenOnly));
	if (!recorded.contains(name)) {
		delete badge;
		return false;
	}
	if (!badge)
		badge = addBadge(row);
	if (!badge)
		return false;
	badge->setPaused(paused);
	return true;
}

} // namespace

RecordingBadge::RecordingBadge(QWidget *row) : QWidget(row)
{
	setObjectName(badgeName);
	setFixedSize(16, 16);
	setFocusPolicy(Qt::NoFocus);
	showState();
}

void RecordingBadge::setPaused(bool isPaused)
{
	if (isPaused == paused)
		return;
	paused = isPaused;
	showState();
}

void RecordingBadge::showState()
{
	const QString text = paused ? moduleText("Badge.Paused") : moduleText("Badge.Recording");
	setAccessibleName(text);
	setToolTip(text);
	update();
}

void RecordingBadge::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	paintBadge(painter, paused);
}

void paintBadge(QPainter &painter, bool paused)
{
	painter.setRenderHint(QPainter::Antialiasing);
	painter.setPen(Qt::NoPen);
	if (paused) {
		painter.setBrush(QColor(QStringLiteral("#ffcb65")));
		painter.drawRoundedRect(QRectF(4, 4, 3, 8), 0.7, 0.7, Qt::AbsoluteSize);
		painter.drawRoundedRect(QRectF(9, 4, 3, 8), 0.7, 0.7, Qt::AbsoluteSize);
		return;
	}
	painter.setPen(QPen(QColor(QStringLiteral("#3b161a")), 1.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
	painter.setBrush(QColor(QStringLiteral("#ff5362")));
	painter.drawEllipse(QPointF(8, 8), 4.6, 4.6);
}

void Dock::refreshListBadges()
{
	const RecordedNames names =
		control.run.isRecording() ? recordedNames(control.availableItems, control.targets) : RecordedNames();
	refreshSceneListIcons(names.scenes);
	if (names.all.isEmpty() && !sourceBadgesShown)
		return;
	if (!sourceTreeView)
		sourceTreeView = findSourceList(hostMainWindow());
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
		if (refreshRowBadge(rowWidget, name, names.all, control.run.isPaused()))
			sourceBadgesShown = true;
	}
}

void Dock::refreshSceneListIcons(const QSet<QString> &recordedSceneNames)
{
	if (recordedSceneNames.isEmpty() && !sceneIconsShown)
		return;
	if (!sceneTreeWidget)
		sceneTreeWidget = findSceneList(hostMainWindow());
	if (!sceneTreeWidget)
		return;
	sceneIconsShown = false;
	const QIcon &wanted = control.run.isPaused() ? pausedIcon : recordIcon;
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
