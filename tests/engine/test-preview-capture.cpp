// SPDX-License-Identifier: GPL-2.0-or-later
// Card thumbnails from a real libobs: what arrives, how many renders one OBS
// frame allows, and the switch to a recording clip's canvas.
#include "engine/clip-recording.hpp"
#include "engine/preview-capture.hpp"
#include "headless-obs.hpp"
#include "test-sources.hpp"

#include <obs.h>

#include <QColor>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>

namespace {

// Colour sources take ABGR; what a thumbnail shows is the same colour as RGB.
constexpr uint32_t cameraAbgr = 0xff3366cc;
const QColor cameraColour(0xcc, 0x66, 0x33);
constexpr uint32_t boardAbgr = 0xff22aa44;
const QColor boardColour(0x44, 0xaa, 0x22);
const QColor black(0, 0, 0);
const QRect wholeFrame(0, 0, previewWidth, previewHeight);

// A card's live-view tick asks at most this often.
constexpr int requestIntervalMs = 115;

bool sameColour(QRgb pixel, const QColor &expected)
{
	// Rendering and read-back may round each channel by a step or two.
	constexpr int tolerance = 3;
	return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
	       std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
	       std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// Empty when `image` shows `colour` inside `picture` and black around it;
// otherwise where it first does not.
QString letterboxMismatch(const QImage &image, const QRect &picture, const QColor &colour)
{
	for (int y = 0; y < image.height(); y++) {
		for (int x = 0; x < image.width(); x++) {
			const QColor expected = picture.contains(x, y) ? colour : black;
			const QRgb pixel = image.pixel(x, y);
			if (!sameColour(pixel, expected))
				return QStringLiteral("pixel (%1, %2) is %3, expected %4")
					.arg(x)
					.arg(y)
					.arg(QColor(pixel).name(), expected.name());
		}
	}
	return QString();
}

// Asks for thumbnails as a card does until one arrives; null after `timeoutMs`.
QImage waitForFrame(PreviewCapture &capture, obs_canvas_t *canvas, int timeoutMs = 20000)
{
	QImage image;
	const bool arrived = QTest::qWaitFor(
		[&]() {
			image = capture.takePreviewFrame(canvas);
			return !image.isNull();
		},
		timeoutMs);
	return arrived ? image : QImage();
}

QRgb centreOf(const QImage &image)
{
	return image.pixel(previewWidth / 2, previewHeight / 2);
}

// Switches `capture` to `canvas` (null: its source) and asks until a
// thumbnail with `now` in its centre arrives; null when none does. Thumbnails
// on the way that still show `before` are noted in `stale`.
QImage switchPicture(PreviewCapture &capture, obs_canvas_t *canvas, const QColor &now, const QColor &before,
		     QStringList *stale)
{
	// The last request is most likely rendered and staged by now but not yet
	// read back: the frame the switch must drop.
	QTest::qWait(40);
	// This call may still hand over a thumbnail finished before the switch.
	capture.takePreviewFrame(canvas);
	QImage image;
	const bool arrived = QTest::qWaitFor(
		[&]() {
			image = capture.takePreviewFrame(canvas);
			if (image.isNull())
				return false;
			if (sameColour(centreOf(image), now))
				return true;
			if (sameColour(centreOf(image), before))
				stale->append(QColor(centreOf(image)).name());
			return false;
		},
		20000);
	return arrived ? image : QImage();
}

} // namespace

class TestPreviewCapture : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void initTestCase();
	void cleanupTestCase();
	void aColourSourceArrivesLetterboxed_data();
	void aColourSourceArrivesLetterboxed();
	void aCaptureHoldsItsSourceShowingForItsLife();
	void tenCapturesRenderAtMostThreePerFrame();
	void aRecordingClipShowsItsCanvas();

private:
	HeadlessObs obs;
};

void TestPreviewCapture::initTestCase()
{
	QString error;
	QVERIFY2(obs.start(&error), qPrintable(error));
	registerRenderLogSource();
}

void TestPreviewCapture::cleanupTestCase()
{
	obs.stop();
}

void TestPreviewCapture::aColourSourceArrivesLetterboxed_data()
{
	QTest::addColumn<QSize>("size");
	QTest::addColumn<QRect>("picture");
	QTest::newRow("16:9 fills the frame") << QSize(1920, 1080) << wholeFrame;
	QTest::newRow("9:16 centred with bars") << QSize(1080, 1920) << QRect(55, 0, 50, 90);
	QTest::newRow("4:3 with 20-pixel bars") << QSize(640, 480) << QRect(20, 0, 120, 90);
}

void TestPreviewCapture::aColourSourceArrivesLetterboxed()
{
	QFETCH(QSize, size);
	QFETCH(QRect, picture);
	obs_source_t *camera = createColorSource("Camera", size.width(), size.height(), cameraAbgr);
	auto capture = createPreviewCapture(camera);
	QVERIFY(capture);

	const QImage image = waitForFrame(*capture, nullptr);
	QVERIFY2(!image.isNull(), "no thumbnail arrived");
	QCOMPARE(image.size(), QSize(previewWidth, previewHeight));
	QCOMPARE(image.format(), QImage::Format_RGBX8888);
	const QString mismatch = letterboxMismatch(image, picture, cameraColour);
	QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

	// An image is handed over once: rendering and reading back a new one
	// takes two OBS frames, far longer than two calls in a row.
	QTest::qWait(200);
	capture->takePreviewFrame(nullptr);
	QVERIFY(capture->takePreviewFrame(nullptr).isNull());

	capture.reset();
	obs_source_release(camera);
}

void TestPreviewCapture::aCaptureHoldsItsSourceShowingForItsLife()
{
	obs_source_t *camera = createColorSource("Shown camera", 320, 180, cameraAbgr);
	QVERIFY(!obs_source_showing(camera));
	auto capture = createPreviewCapture(camera);
	QVERIFY(capture);
	QVERIFY(obs_source_showing(camera));
	capture.reset();
	QVERIFY(!obs_source_showing(camera));
	obs_source_release(camera);

	QVERIFY(!createPreviewCapture(nullptr));
}

void TestPreviewCapture::tenCapturesRenderAtMostThreePerFrame()
{
	constexpr int cards = 10;
	constexpr int rounds = 12;
	std::vector<obs_source_t *> sources;
	std::vector<std::unique_ptr<PreviewCapture>> captures;
	for (int i = 0; i < cards; i++) {
		const QByteArray name = QByteArray("Render log ") + QByteArray::number(i);
		sources.push_back(obs_source_create(renderLogSourceId, name.constData(), nullptr, nullptr));
		captures.push_back(createPreviewCapture(sources.back()));
	}
	// Every card asks at once, as the live-view tick does.
	for (int round = 0; round < rounds; round++) {
		for (auto &capture : captures)
			capture->takePreviewFrame(nullptr);
		QTest::qWait(requestIntervalMs);
	}
	QTest::qWait(500);
	captures.clear();

	std::map<uint64_t, int> rendersPerFrame;
	for (obs_source_t *source : sources) {
		const std::vector<uint64_t> frames = renderedFrameTimes(source);
		// Each request renders once, and no card is left out for good.
		QVERIFY2(!frames.empty() && frames.size() <= size_t(rounds),
			 qPrintable(QStringLiteral("%1 renders").arg(frames.size())));
		for (const uint64_t frame : frames)
			rendersPerFrame[frame]++;
		obs_source_release(source);
	}
	int busiest = 0;
	for (const auto &[frame, renders] : rendersPerFrame)
		busiest = std::max(busiest, renders);
	QCOMPARE(busiest, int(PreviewRenderBudget::rendersPerFrame));
}

void TestPreviewCapture::aRecordingClipShowsItsCanvas()
{
	obs_source_t *camera = createColorSource("Canvas camera", 1920, 1080, cameraAbgr);
	obs_source_t *board = createColorSource("Canvas board", 640, 480, boardAbgr);
	auto capture = createPreviewCapture(camera);
	QVERIFY(capture);
	QVERIFY(sameColour(centreOf(waitForFrame(*capture, nullptr)), cameraColour));

	// A clip of another source, so that its canvas cannot be mistaken for
	// the captured source.
	QTemporaryDir folder;
	NamingContext context;
	context.sourceName = QStringLiteral("Board");
	auto clip = createClipRecording();
	QString error;
	QVERIFY2(startClipRecording(*clip,
				    {board,
				     {folder.path(), QStringLiteral("{source}"), context, AudioMode::Silent,
				      EncoderChoice::SoftwareX264, FileType::Mkv}},
				    &error),
		 qPrintable(error));
	obs_canvas_t *canvas = clipCanvas(*clip);

	// Back and forth, as restarts and stops do: each switch must drop a
	// frame staged from the old picture, which a single switch may miss.
	QStringList stale;
	for (int round = 0; round < 3; round++) {
		QImage image = switchPicture(*capture, canvas, boardColour, cameraColour, &stale);
		QVERIFY2(!image.isNull(), "the canvas never showed");
		// The canvas's own 4:3 size places the picture, not the source's 16:9.
		QString mismatch = letterboxMismatch(image, QRect(20, 0, 120, 90), boardColour);
		QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

		image = switchPicture(*capture, nullptr, cameraColour, boardColour, &stale);
		QVERIFY2(!image.isNull(), "the source never showed again");
		mismatch = letterboxMismatch(image, wholeFrame, cameraColour);
		QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
	}
	QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("old pictures after a switch: ") + stale.join(' ')));

	clip->requestStop();
	QVERIFY(QTest::qWaitFor([&clip]() { return clip->hasStopped(); }, 60000));
	QVERIFY(clip->discardRecording());
	clip.reset();
	capture.reset();
	obs_source_release(board);
	obs_source_release(camera);
}

QTEST_GUILESS_MAIN(TestPreviewCapture)
#include "test-preview-capture.moc"
