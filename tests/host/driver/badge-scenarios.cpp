// SPDX-License-Identifier: GPL-2.0-or-later
// The marks in OBS's own scene and source lists during a real run, read from
// OBS's widgets the way a user sees them: the scene's icon, the badge in the
// source's row and its tooltip.
#include "dock-steps.hpp"
#include "run-steps.hpp"
#include "scenario.hpp"
#include "scenarios.hpp"
#include "ui-access.hpp"

#include <obs-frontend-api.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QListWidget>

#include <memory>

namespace {

const QString badgeName = QStringLiteral("tandrelRecordingBadge");

QListWidget *sceneList()
{
	const QList<QListWidget *> lists = hostMainWindow()->findChildren<QListWidget *>(QStringLiteral("scenes"));
	return lists.isEmpty() ? nullptr : lists.first();
}

QListView *sourceList()
{
	QWidget *sourcesDock = hostMainWindow()->findChild<QWidget *>(QStringLiteral("sourcesDock"));
	if (!sourcesDock)
		return nullptr;
	for (QListView *view : sourcesDock->findChildren<QListView *>(QStringLiteral("sources"))) {
		if (view->inherits("SourceTree"))
			return view;
	}
	return nullptr;
}

// What a scene item's icon shows, judged from its pixels: the red dot has a
// red centre, the pause bars an amber left bar around a clear middle.
QString iconLook(const QIcon &icon)
{
	if (icon.isNull())
		return QStringLiteral("no icon");
	const QImage image = icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
	const QColor centre = image.pixelColor(8, 8);
	const QColor leftBar = image.pixelColor(5, 8);
	if (centre == QColor(QStringLiteral("#ff5362")))
		return QStringLiteral("red dot");
	if (leftBar == QColor(QStringLiteral("#ffcb65")) && centre.alpha() == 0)
		return QStringLiteral("amber bars");
	return QStringLiteral("another icon");
}

QString sceneMark(const QString &name)
{
	QListWidget *list = sceneList();
	if (!list)
		return QStringLiteral("no scene list");
	const QList<QListWidgetItem *> items = list->findItems(name, Qt::MatchExactly);
	return items.isEmpty() ? QStringLiteral("no item") : iconLook(items.first()->icon());
}

QCheckBox *visibilityToggle(QWidget *row)
{
	for (QCheckBox *box : row->findChildren<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly)) {
		if (box->property("class")
			    .toString()
			    .split(QLatin1Char(' '))
			    .contains(QStringLiteral("indicator-visibility")))
			return box;
	}
	return nullptr;
}

// "Name: tooltip" for every source-list row with a badge, and where the
// badge stands when it is not just left of the row's visibility toggle.
QString sourceMarks()
{
	QListView *view = sourceList();
	if (!view || !view->model())
		return QStringLiteral("no source list");
	QStringList marks;
	QAbstractItemModel *model = view->model();
	for (int row = 0; row < model->rowCount(); row++) {
		const QModelIndex index = model->index(row, 0);
		QWidget *rowWidget = view->indexWidget(index);
		QWidget *badge =
			rowWidget ? rowWidget->findChild<QWidget *>(badgeName, Qt::FindDirectChildrenOnly) : nullptr;
		if (!badge)
			continue;
		QString mark =
			model->data(index, Qt::AccessibleTextRole).toString() + QStringLiteral(": ") + badge->toolTip();
		QCheckBox *toggle = visibilityToggle(rowWidget);
		if (!badge->isVisible())
			mark += QStringLiteral(" (hidden)");
		if (!toggle || badge->geometry().right() >= toggle->geometry().left())
			mark += QStringLiteral(" (not before the visibility toggle)");
		marks.append(mark);
	}
	return marks.isEmpty() ? QStringLiteral("no badges") : marks.join(QStringLiteral(", "));
}

QString marks()
{
	return QStringLiteral("scene Stage: %1; %2").arg(sceneMark(QStringLiteral("Stage")), sourceMarks());
}

// Waits up to 10 s for the marks, then records what OBS shows either way,
// so a mismatch says what was there instead.
void expectMarks(Scenario &s, const QString &when, const QString &expected)
{
	auto clock = std::make_shared<QElapsedTimer>();
	s.step(QStringLiteral("wait for the marks %1").arg(when), [clock, expected]() {
		if (!clock->isValid())
			clock->start();
		return marks() == expected || clock->elapsed() > 10000;
	});
	s.act(QStringLiteral("read the marks %1").arg(when), [&s, when, expected]() {
		s.saw(QStringLiteral("marks %1").arg(when), marks());
		s.checkEqual(QStringLiteral("marks %1").arg(when), marks(), expected);
	});
}

} // namespace

// A followed run records the scene "Stage" and its source "Backdrop"; OBS's
// pause turns their marks into bars, and stopping takes every mark away.
void listBadgesRun(Scenario &s)
{
	openTheDock(s);
	setFolderAndPattern(s);
	addWithThePicker(s, {QStringLiteral("Stage"), QStringLiteral("Backdrop")});
	expectMarks(s, QStringLiteral("before the run"), QStringLiteral("scene Stage: no icon; no badges"));

	s.act(QStringLiteral("start OBS's recording"), []() { obs_frontend_recording_start(); });
	s.step(
		QStringLiteral("a run follows"),
		[]() { return counterText(QStringLiteral("Recording")) == QStringLiteral("2 Recording"); }, 15000);
	expectMarks(s, QStringLiteral("while recording"),
		    QStringLiteral("scene Stage: red dot; Backdrop: Tandrel recording"));
	// The screenshot grabs the screen: let OBS paint the marks first.
	waitSeconds(s, QStringLiteral("let OBS repaint"), 600);
	screenshot(s, QStringLiteral("badges-recording"));

	s.act(QStringLiteral("pause OBS's recording"), []() { obs_frontend_recording_pause(true); });
	s.step(QStringLiteral("the run pauses with OBS"),
	       []() { return statusReads(QStringLiteral("Paused with OBS.")); });
	expectMarks(s, QStringLiteral("while paused"),
		    QStringLiteral("scene Stage: amber bars; Backdrop: Tandrel paused"));
	waitSeconds(s, QStringLiteral("let OBS repaint"), 600);
	screenshot(s, QStringLiteral("badges-paused"));

	s.act(QStringLiteral("resume OBS's recording"), []() { obs_frontend_recording_pause(false); });
	expectMarks(s, QStringLiteral("after resuming"),
		    QStringLiteral("scene Stage: red dot; Backdrop: Tandrel recording"));

	s.act(QStringLiteral("stop OBS's recording"), []() { obs_frontend_recording_stop(); });
	s.step(
		QStringLiteral("the run stops with it"), []() { return statusReads(QStringLiteral("2 files saved.")); },
		20000);
	expectMarks(s, QStringLiteral("after the run"), QStringLiteral("scene Stage: no icon; no badges"));
	s.act(QStringLiteral("no badge left anywhere in OBS's window"), [&s]() {
		s.checkEqual(QStringLiteral("badges in the main window"),
			     QString::number(hostMainWindow()->findChildren<QWidget *>(badgeName).size()),
			     QStringLiteral("0"));
	});
	s.step(QStringLiteral("OBS's recording has ended"), []() { return !obs_frontend_recording_active(); }, 20000);
	waitSeconds(s, QStringLiteral("let OBS repaint"), 600);
	screenshot(s, QStringLiteral("badges-after"));
}
