// SPDX-License-Identifier: GPL-2.0-or-later
// The pure rules of card thumbnails: where a picture lands in the 160 × 90
// frame, and how many thumbnails one OBS frame may render.
#include "engine/preview-capture.hpp"

#include <QRect>
#include <QTest>

namespace {

// Checks the thumbnail arithmetic without rendering anything. letterboxViewport() gets source
// sizes and must return the expected picture rectangle inside the preview frame; rectOf() turns
// its result into a QRect that QCOMPARE can compare and print. PreviewRenderBudget is asked
// repeatedly with made-up frame times to see when it refuses.
QRect rectOf(const PreviewViewport &viewport)
{
	return QRect(viewport.x, viewport.y, viewport.width, viewport.height);
}

} // namespace

class TestPreviewRules : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void letterboxFitsAndCentres_data();
	void letterboxFitsAndCentres();
	void budgetAllowsThreeRendersPerFrame();
};

void TestPreviewRules::letterboxFitsAndCentres_data()
{
	QTest::addColumn<QSize>("source");
	QTest::addColumn<QRect>("picture");
	QTest::newRow("16:9 fills") << QSize(1920, 1080) << QRect(0, 0, 160, 90);
	QTest::newRow("16:9 small fills") << QSize(1280, 720) << QRect(0, 0, 160, 90);
	// Full height 90 gives a width of 90 × 1080 / 1920 = 50.6, cut to 50, and (160 − 50) / 2 = 55
	// on the left.
	QTest::newRow("9:16 centred column") << QSize(1080, 1920) << QRect(55, 0, 50, 90);
	QTest::newRow("4:3 with 20-pixel bars") << QSize(640, 480) << QRect(20, 0, 120, 90);
	// The width would be 0.09 and is raised to 1, so the picture does not vanish.
	QTest::newRow("1 x 1000 keeps one column") << QSize(1, 1000) << QRect(79, 0, 1, 90);
	QTest::newRow("1000 x 1 keeps one row") << QSize(1000, 1) << QRect(0, 44, 160, 1);
	// 160 × 1080 / 2560 = 67.5 is cut to 67, and the offset (90 − 67) / 2 = 11.5 to 11.
	QTest::newRow("wider than 16:9 bars above and below") << QSize(2560, 1080) << QRect(0, 11, 160, 67);
	QTest::newRow("near 16:9 truncates") << QSize(1366, 768) << QRect(0, 0, 160, 89);
	QTest::newRow("smaller than the frame scales up") << QSize(16, 9) << QRect(0, 0, 160, 90);
}

void TestPreviewRules::letterboxFitsAndCentres()
{
	QFETCH(QSize, source);
	QFETCH(QRect, picture);
	const PreviewViewport viewport = letterboxViewport(uint32_t(source.width()), uint32_t(source.height()));
	QCOMPARE(rectOf(viewport), picture);
	QVERIFY(QRect(0, 0, previewWidth, previewHeight).contains(rectOf(viewport)));
}

void TestPreviewRules::budgetAllowsThreeRendersPerFrame()
{
	PreviewRenderBudget budget;
	const uint64_t frames[] = {0, 33333333, 66666666};
	// One budget serves all three frames, so the count must start again at each new time.
	for (const uint64_t frame : frames) {
		QList<bool> granted;
		for (int i = 0; i < 5; i++)
			granted.append(budget.takeRender(frame));
		QCOMPARE(granted, QList<bool>({true, true, true, false, false}));
	}
	// Any other frame time starts a new frame, even an earlier one.
	QVERIFY(budget.takeRender(frames[0]));
}

QTEST_GUILESS_MAIN(TestPreviewRules)
#include "test-preview-rules.moc"
