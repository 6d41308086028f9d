// SPDX-License-Identifier: GPL-2.0-or-later
#include "painted-icons.hpp"

#include "indicators/list-badges.hpp"

#include <QPainter>
#include <QPixmap>

namespace {

// Paints the two mark icons in memory, each at pixel ratios 1 and 2, so that Qt can pick the one
// that suits the screen.
constexpr int logicalSize = 16;

QPixmap paintPixmap(qreal ratio, bool paused)
{
	const int pixels = qRound(logicalSize * ratio);
	QPixmap pixmap(pixels, pixels);
	// Set before the painter opens, so drawing uses 16 logical units at either ratio, also on 32
	// pixels.
	pixmap.setDevicePixelRatio(ratio);
	pixmap.fill(Qt::transparent);
	QPainter painter(&pixmap);
	paintBadge(painter, paused);
	return pixmap;
}

// The same drawing as the source-list badge, so every mark looks alike.
QIcon paintIcon(bool paused)
{
	QIcon icon;
	icon.addPixmap(paintPixmap(1.0, paused), QIcon::Normal, QIcon::Off);
	icon.addPixmap(paintPixmap(2.0, paused), QIcon::Normal, QIcon::Off);
	return icon;
}

} // namespace

QIcon paintRecordIcon()
{
	return paintIcon(false);
}

QIcon paintPausedIcon()
{
	return paintIcon(true);
}
