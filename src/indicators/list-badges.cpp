// SPDX-License-Identifier: GPL-2.0-or-later
// Marks in OBS's own scene and source lists for what the plug-in records.
// The lists belong to the host: they are found by object and class name and
// only the plug-in's own marks are ever added or removed.
#include "list-badges.hpp"

#include "text/module-text.hpp"

#include <QBoxLayout>
#include <QCheckBox>
#include <QListView>
#include <QListWidget>
#include <QPainter>

namespace {

// Finds the host's lists and keeps at most one badge in step with a source row. refreshRowBadge()
// looks for this name among the row's direct children, then removes, adds or updates what it
// finds. The row itself is the only record of whether it has a badge, so repeated calls are
// harmless. A badge keeps just its paused flag and draws through paintBadge().
const QString badgeName = QStringLiteral("tandrelRecordingBadge");

// The class is checked by name through the meta-object because the host's types are not declared
// here; T only narrows the search to a Qt base class.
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

QCheckBox *visibilityToggle(QWidget *row, const QBoxLayout *layout)
{
	const QList<QCheckBox *> boxes = row->findChildren<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly);
	for (QCheckBox *box : boxes) {
		const QStringList words = box->property("class").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
		// Compared as a whole word, so a longer class name that contains it does not match. The
		// box must also sit directly in this layout, since addBadge() inserts at its index.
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

} // namespace

QListView *findHostSourceList(QWidget *mainWindow)
{
	QWidget *sourcesDock = mainWindow ? mainWindow->findChild<QWidget *>(QStringLiteral("sourcesDock")) : nullptr;
	return childNamedInheriting<QListView>(sourcesDock, QStringLiteral("sources"), "SourceTree");
}

QListWidget *findHostSceneList(QWidget *mainWindow)
{
	return childNamedInheriting<QListWidget>(mainWindow, QStringLiteral("scenes"), "SceneTree");
}

bool refreshRowBadge(QWidget *row, const QString &name, const QSet<QString> &recorded, bool paused)
{
	// RecordingBadge has no Q_OBJECT, so findChild() cannot search for its type: the name finds a
	// QWidget and the cast confirms what it is.
	auto *badge = dynamic_cast<RecordingBadge *>(row->findChild<QWidget *>(badgeName, Qt::FindDirectChildrenOnly));
	if (!recorded.contains(name)) {
		// Null when the row had no badge, which delete accepts.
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
		// The bars span x 4 to 7 and 9 to 12, a gap of 2 centred on x = 8.
		painter.drawRoundedRect(QRectF(4, 4, 3, 8), 0.7, 0.7, Qt::AbsoluteSize);
		painter.drawRoundedRect(QRectF(9, 4, 3, 8), 0.7, 0.7, Qt::AbsoluteSize);
		return;
	}
	painter.setPen(QPen(QColor(QStringLiteral("#3b161a")), 1.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
	painter.setBrush(QColor(QStringLiteral("#ff5362")));
	// Radius 4.6 plus half the 1.2 outline reaches 5.2 from the centre, so the dot spans 2.8 to
	// 13.2 of the 16.
	painter.drawEllipse(QPointF(8, 8), 4.6, 4.6);
}
