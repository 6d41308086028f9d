// SPDX-License-Identifier: GPL-2.0-or-later
// Levels gathered from audio blocks, and a meter's reading of them: what is
// counted, what is skipped, and that every reading starts afresh.
#include "engine/level-accumulator.hpp"

#include <media-io/audio-io.h>

#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A single NaN added to a sum of squares would turn the whole reading into NaN.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// The planes of one block; an empty plane is passed as a missing one.
using Planes = QList<QList<float>>;

// What one channel of the accumulator should hold.
struct Expected {
	// The defaults describe a channel for which nothing was counted, which is what `{}` means in
	// the test table.
	float peak = 0.0f;
	double sumOfSquares = 0.0;
	quint64 sampleCount = 0;
};

void accumulate(LevelAccumulator &accumulator, const Planes &planes, quint64 channelCount)
{
	// The block holds bare pointers into this storage, so it has to live until accumulateLevels()
	// returns.
	std::vector<std::vector<float>> storage;
	audio_data block = {};
	for (const QList<float> &plane : planes) {
		storage.emplace_back(plane.begin(), plane.end());
		// A block has one frame count for all its planes, here the longest plane's. Planes that
		// are not empty must therefore be of equal length in a test, or the shorter one could be
		// read past its end.
		block.frames = std::max<uint32_t>(block.frames, uint32_t(plane.size()));
	}
	// Pointers without a plane stay null from the initialisation above.
	for (size_t c = 0; c < storage.size() && c < MAX_AV_PLANES; c++)
		block.data[c] = storage[c].empty() ? nullptr : reinterpret_cast<uint8_t *>(storage[c].data());
	accumulateLevels(accumulator, &block, channelCount);
}

// Channel c of a 7.1 block holds (c + 1) / 10, twice.
Planes surroundBlock()
{
	Planes planes;
	for (int c = 0; c < 8; c++)
		planes.append({(c + 1) / 10.0f, -(c + 1) / 10.0f});
	return planes;
}

QList<Expected> surroundExpected()
{
	QList<Expected> expected;
	for (int c = 0; c < 8; c++) {
		// The level is rounded to float first, as the samples are, and only then squared as a
		// double. Channel 2 holds 0.3 and -0.3: peak 0.3, sum 0.18, two samples.
		const float level = (c + 1) / 10.0f;
		expected.append({level, 2.0 * double(level) * double(level), 2});
	}
	return expected;
}

} // namespace

Q_DECLARE_METATYPE(Expected)

class TestLevelAccumulator : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void accumulatesOneBlock_data();
	void accumulatesOneBlock();
	void noBlockAddsNothing();
	void takeLevelsReadsAndResets();
};

void TestLevelAccumulator::accumulatesOneBlock_data()
{
	QTest::addColumn<Planes>("planes");
	QTest::addColumn<quint64>("channelCount");
	QTest::addColumn<QList<Expected>>("expected");

	// The peak is a magnitude, so -0.75 gives 0.75; the squares are 0.25 + 0.5625 + 0.0625 =
	// 0.875. Zeros on the right still count as samples.
	QTest::newRow("stereo") << Planes{{0.5f, -0.75f, 0.25f}, {-1.0f, 0.0f, 0.0f}} << quint64(2)
				<< QList<Expected>{{0.75f, 0.875, 3}, {1.0f, 1.0, 3}};
	// Left keeps 0.5 and -0.25, so 0.25 + 0.0625 = 0.3125 over two samples. Right has no finite
	// sample and stays as if untouched.
	QTest::newRow("non-finite samples skipped")
		<< Planes{{0.5f, notANumber, infinity, -0.25f}, {-infinity, notANumber, -notANumber, infinity}}
		<< quint64(2) << QList<Expected>{{0.5f, 0.3125, 2}, {0.0f, 0.0, 0}};
	// The block still has two frames here, so only the null pointer tells that the second channel
	// has no samples.
	QTest::newRow("missing plane adds nothing")
		<< Planes{{0.5f, 0.5f}, {}} << quint64(2) << QList<Expected>{{0.5f, 0.5, 2}, {}};
	QTest::newRow("planes beyond the channel count ignored")
		<< Planes{{0.5f, 0.5f}, {1.0f, 1.0f}} << quint64(1) << QList<Expected>{{0.5f, 0.5, 2}, {}};
	QTest::newRow("7.1 meters all eight channels") << surroundBlock() << quint64(8) << surroundExpected();
	// A count of ten must be cut to the eight channels there are, with the same result as the row
	// above.
	QTest::newRow("channels beyond eight are not metered") << surroundBlock() << quint64(10) << surroundExpected();
	QTest::newRow("no channels") << surroundBlock() << quint64(0) << QList<Expected>{};
}

void TestLevelAccumulator::accumulatesOneBlock()
{
	QFETCH(Planes, planes);
	QFETCH(quint64, channelCount);
	QFETCH(QList<Expected>, expected);

	LevelAccumulator accumulator;
	accumulate(accumulator, planes, channelCount);
	// Every channel is compared, also those past the expected list, so that a write to a wrong
	// channel shows.
	for (size_t c = 0; c < LevelAccumulator::channelLimit; c++) {
		const Expected want = c < size_t(expected.size()) ? expected[qsizetype(c)] : Expected();
		const LevelAccumulator::Channel &got = accumulator.channels[c];
		QCOMPARE(got.peak, want.peak);
		QCOMPARE(got.sumOfSquares, want.sumOfSquares);
		QCOMPARE(got.sampleCount, want.sampleCount);
	}
}

void TestLevelAccumulator::noBlockAddsNothing()
{
	LevelAccumulator accumulator;
	// The channel count is not zero, so the null block itself has to be noticed before its frames
	// are read.
	accumulateLevels(accumulator, nullptr, 2);
	QCOMPARE(accumulator.channels[0].sampleCount, quint64(0));
}

// Two blocks in one reading: the peak is the larger, the RMS covers every
// sample of both; the next reading holds nothing of them.
void TestLevelAccumulator::takeLevelsReadsAndResets()
{
	LevelAccumulator accumulator;
	// Left adds four squares of 0.25, then three of 0.0625 as the NaN is left out: 1.1875 / 7, an
	// RMS of about 0.412. Right has one full-scale sample among eight.
	accumulate(accumulator, {{0.5f, -0.5f, 0.5f, -0.5f}, {1.0f, 0.0f, 0.0f, 0.0f}}, 2);
	accumulate(accumulator, {{0.25f, notANumber, 0.25f, -0.25f}, {0.0f, 0.0f, 0.0f, 0.0f}}, 2);

	const MeterLevels levels = takeLevels(accumulator);
	QCOMPARE(levels.peak[0], 0.5f);
	QCOMPARE(levels.rms[0], float(std::sqrt((4 * 0.25 + 3 * 0.0625) / 7)));
	QCOMPARE(levels.peak[1], 1.0f);
	QCOMPARE(levels.rms[1], float(std::sqrt(1.0 / 8)));
	// No samples must read as 0, not as the NaN that 0 / 0 gives.
	for (size_t c = 2; c < levels.peak.size(); c++) {
		QCOMPARE(levels.peak[c], 0.0f);
		QCOMPARE(levels.rms[c], 0.0f);
	}

	for (const LevelAccumulator::Channel &channel : accumulator.channels) {
		QCOMPARE(channel.peak, 0.0f);
		QCOMPARE(channel.sumOfSquares, 0.0);
		QCOMPARE(channel.sampleCount, quint64(0));
	}
	const MeterLevels next = takeLevels(accumulator);
	QCOMPARE(next.peak, (std::array<float, 8>{}));
	QCOMPARE(next.rms, (std::array<float, 8>{}));

	// The RMS of a single sample is its magnitude; anything left of the earlier blocks would
	// change it.
	accumulate(accumulator, {{-0.125f}}, 1);
	QCOMPARE(takeLevels(accumulator).rms[0], 0.125f);
}

QTEST_GUILESS_MAIN(TestLevelAccumulator)
#include "test-level-accumulator.moc"
