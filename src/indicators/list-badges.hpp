// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QWidget>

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
