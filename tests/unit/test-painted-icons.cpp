// SPDX-License-Identifier: GPL-2.0-or-later
// The two painted icons, read back pixel by pixel at both resolutions.
#include "ui/painted-icons.hpp"

#include <QImage>
#include <QTest>

namespace {

QImage render(const QIcon &icon, qreal ratio)
{
	return icon.pixmap(QSize(16, 16), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A logical point in the 16 x 16 drawing, sampled at the given ratio.
QColor at(const QImage &image, qreal ratio, qreal x, qreal y)
{
	return image.pixelColor(int(x * ratio), int(y * ratio));
}

} // namespace

class TestPaintedIcons : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void bothResolutionsAreProvided_data();
	void bothResolutionsAreProvided();
	void recordIconIsARedDotWithDarkRim_data();
	void recordIconIsARedDotWithDarkRim();
	void pausedIconIsTwoAmberBars_data();
	void pausedIconIsTwoAmberBars();
};

void TestPaintedIcons::bothResolutionsAreProvided_data()
{
	QTest::addColumn<qreal>("ratio");
	QTest::newRow("16 px") << 1.0;
	QTest::newRow("32 px") << 2.0;
}

void TestPaintedIcons::bothResolutionsAreProvided()
{
	QFETCH(qreal, ratio);
	for (const QIcon &icon : {paintRecordIcon(), paintPausedIcon()}) {
		const QPixmap pixmap = icon.pixmap(QSize(16, 16), ratio);
		QCOMPARE(pixmap.size(), QSize(16, 16) * ratio);
		QCOMPARE(pixmap.devicePixelRatio(), ratio);
	}
	QCOMPARE(paintRecordIcon().availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
}

void TestPaintedIcons::recordIconIsARedDotWithDarkRim_data()
{
	bothResolutionsAreProvided_data();
}

void TestPaintedIcons::recordIconIsARedDotWithDarkRim()
{
	QFETCH(qreal, ratio);
	const QImage image = render(paintRecordIcon(), ratio);
	QCOMPARE(at(image, ratio, 8, 8), QColor(QStringLiteral("#ff5362")));
	QCOMPARE(at(image, ratio, 6, 7), QColor(QStringLiteral("#ff5362")));
	// The rim (radius 4.6, pen 1.2) is the dark pen colour.
	const QColor rim = at(image, ratio, 8, 3.5);
	QVERIFY2(rim.red() < 0x80 && rim.alpha() > 0, qPrintable(rim.name(QColor::HexArgb)));
	// Corners and everything beyond the pen stay transparent.
	QCOMPARE(at(image, ratio, 1, 1).alpha(), 0);
	QCOMPARE(at(image, ratio, 8, 1.5).alpha(), 0);
	QCOMPARE(at(image, ratio, 14.5, 8).alpha(), 0);
}

void TestPaintedIcons::pausedIconIsTwoAmberBars_data()
{
	bothResolutionsAreProvided_data();
}

void TestPaintedIcons::pausedIconIsTwoAmberBars()
{
	QFETCH(qreal, ratio);
	const QImage image = render(paintPausedIcon(), ratio);
	const QColor amber(QStringLiteral("#ffcb65"));
	QCOMPARE(at(image, ratio, 5.5, 8), amber);
	QCOMPARE(at(image, ratio, 10.5, 8), amber);
	QCOMPARE(at(image, ratio, 5.5, 4.5), amber);
	// The gap between the bars and the space around them stay transparent.
	QCOMPARE(at(image, ratio, 8, 8).alpha(), 0);
	QCOMPARE(at(image, ratio, 5.5, 2).alpha(), 0);
	QCOMPARE(at(image, ratio, 5.5, 13).alpha(), 0);
	QCOMPARE(at(image, ratio, 2, 8).alpha(), 0);
}

QTEST_MAIN(TestPaintedIcons)
#include "test-painted-icons.moc"
