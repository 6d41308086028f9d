// SPDX-License-Identifier: GPL-2.0-or-later
#include "elided-label.hpp"

#include <QFontMetrics>
#include <QResizeEvent>

// Keeps the full text apart from the shown one and elides it anew on each changed text and each
// resize; the Ignored width policy lets a layout shrink the label below its text.
ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
	setTextFormat(Qt::PlainText);
	setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
	if (text == full)
		return;
	full = text;
	setAccessibleName(full);
	setToolTip(full);
	updateElidedText();
}

void ElidedLabel::updateElidedText()
{
	setText(fontMetrics().elidedText(full, Qt::ElideMiddle, contentsRect().width()));
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
	QLabel::resizeEvent(event);
	updateElidedText();
}
