// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QSet>
#include <QString>
#include <QWidget>

class QListView;
class QListWidget;
class QPainter;

// The mark placed in a row of OBS's source list while the plug-in records
// that row's source: a red dot, or two amber bars while the run is paused.
// It belongs to the host's row widget and dies with it.
class RecordingBadge : public QWidget {
public:
	explicit RecordingBadge(QWidget *row);

	void setPaused(bool isPaused);

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	void showState();

	bool paused = false;
};

// Draws the red dot (recording) or the amber bars (paused) in a 16 x 16
// space. The badge and the painted icons both draw through it, so the marks
// in the source list, the scene list and the dock look the same.
void paintBadge(QPainter &painter, bool paused);

// OBS's source list and scene list in its main window, or null when the
// host has none that looks like its own (found by object and class name).
QListView *findHostSourceList(QWidget *mainWindow);
QListWidget *findHostSceneList(QWidget *mainWindow);

// Gives a row of the host's source list a badge when `name` is among
// `recorded` and takes its badge away otherwise; true when the row carries a
// badge afterwards. A row not laid out like the host's own gets none.
bool refreshRowBadge(QWidget *row, const QString &name, const QSet<QString> &recorded, bool paused);
