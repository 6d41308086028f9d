#include "painted-icons.hpp"

#include <QPainter>
#include <QPixmap>

#include <functional>

namespace {

constexpr int logicalSize = 16;

QPixmap paintPixmap(qreal ratio, const std::function<void(QPainter &)> &draw)
{
	const int pixels = qRound(logicalSize * ratio);
	QPixmap pixmap(pixels, pixels);
	pixmap.setDevicePixelRatio(ratio);
	pixmap.fill(Qt::transparent);
	QPainter painter(&pixmap);
	painter.setRenderHint(QPainter::Antialiasing);
	painter.setPen(Qt::NoPen);
	draw(painter);
	return pixmap;
}

QIcon paintIcon(const std::function<void(QPainter &)> &draw)
{
	QIcon icon;
	icon.addPixmap(paintPixmap(1.0, draw), QIcon::Normal, QIcon::Off);
	icon.addPixmap(paintPixmap(2.0, draw), QIcon::Normal, QIcon::Off);
	return icon;
}

} // namespace

QIcon paintRecordIcon()
{
	return paintIcon([](QPainter &painter) {
		painter.setPen(
			QPen(QColor(QStringLiteral("#3b161a")), 1.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
		painter.setBrush(QColor(QStringLiteral("#ff5362")));
		painter.drawEllipse(QPointF(8, 8), 4.6, 4.6);
	});
}

QIcon paintPausedIcon()
{
	return paintIcon([](QPainter &painter) {
		painter.setBrush(QColor(QStringLiteral("#ffcb65")));
		painter.drawRoundedRect(QRectF(4, 4, 3, 8), 0.7, 0.7, Qt::AbsoluteSize);
		painter.drawRoundedRect(QRectF(9, 4, 3, 8), 0.7, 0.7, Qt::AbsoluteSize);
	});
}
