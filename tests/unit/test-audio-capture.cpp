// SPDX-License-Identifier: GPL-2.0-or-later
// The audio capture ring: where captured blocks land on the clock, what the
// private audio output reads back, and which missing frames count as gaps.
#include "engine/audio-capture.hpp"

#include <media-io/audio-io.h>
#include <util/platform.h>

#include <QTest>

#include <limits>
#include <vector>

namespace {

constexpr uint32_t rate = 48000;
// Frame 0 of every case is 1000 s after the clock's origin.
constexpr int64_t baseFrame = 1000 * static_cast<int64_t>(rate);
constexpr int64_t tick = AudioCaptureBuffer::tickFrames;

uint64_t timeAt(int64_t frame)
{
	return audioTimeOfFrame(baseFrame + frame, rate);
}

// One captured block (level on the left, its negative on the right) or one
// run of output ticks.
struct Step {
	bool read = false;
	int64_t frame = 0;  // write: the block's time stamp; read: the first frame the ticks should play
	int64_t length = 0; // write: frames; read: ticks
	float level = 0.0f;
	bool muted = false;
	bool stereo = true;
	int64_t now = 0; // write: the system clock when the block arrives
};

Step write(int64_t frame, int64_t frames, float level, int64_t now)
{
	Step step;
	step.frame = frame;
	step.length = frames;
	step.level = level;
	step.now = now;
	return step;
}

Step mutedWrite(int64_t frame, int64_t frames, float level, int64_t now)
{
	Step step = write(frame, frames, level, now);
	step.muted = true;
	return step;
}

Step monoWrite(int64_t frame, int64_t frames, float level, int64_t now)
{
	Step step = write(frame, frames, level, now);
	step.stereo = false;
	return step;
}

Step readFrom(int64_t frame, int64_t ticks)
{
	Step step;
	step.read = true;
	step.frame = frame;
	step.length = ticks;
	return step;
}

// A run of identical frames read back.
struct Segment {
	int64_t frames = 0;
	float left = 0.0f;
	float right = 0.0f;

	bool operator==(const Segment &other) const
	{
		return frames == other.frames && left == other.left && right == other.right;
	}
};

Segment level(int64_t frames, float value)
{
	return {frames, value, -value};
}

Segment silence(int64_t frames)
{
	return {frames, 0.0f, 0.0f};
}

char *toString(const Segment &segment)
{
	return QTest::toString(QStringLiteral("%1 frames of %2 | %3")
				       .arg(segment.frames)
				       .arg(double(segment.left))
				       .arg(double(segment.right)));
}

// Everything read back, frame by frame, as runs.
class Playback {
public:
	void append(const float *left, const float *right, int64_t frames)
	{
		for (int64_t i = 0; i < frames; i++) {
			if (!runs.isEmpty() && runs.last().left == left[i] && runs.last().right == right[i])
				runs.last().frames++;
			else
				runs.append({1, left[i], right[i]});
		}
	}
	QList<Segment> runs;
};

void writeBlock(AudioCaptureBuffer &buffer, const Step &step)
{
	std::vector<float> left(static_cast<size_t>(step.length), step.level);
	std::vector<float> right(static_cast<size_t>(step.length), -step.level);
	audio_data block = {};
	block.data[0] = reinterpret_cast<uint8_t *>(left.data());
	block.data[1] = step.stereo ? reinterpret_cast<uint8_t *>(right.data()) : nullptr;
	block.frames = static_cast<uint32_t>(step.length);
	block.timestamp = timeAt(step.frame);
	buffer.writeAudio(&block, step.muted, timeAt(step.now));
}

// A source is read 240 ms behind the output's clock: the tick that should
// play frame f starts 240 ms after f's time.
void readSourceTicks(AudioCaptureBuffer &buffer, const Step &step, Playback &playback)
{
	for (int64_t i = 0; i < step.length; i++) {
		const int64_t first = step.frame + i * tick;
		float left[tick] = {};
		float right[tick] = {};
		float *planes[] = {left, right};
		uint64_t outTime = 0;
		QVERIFY(buffer.readTick(timeAt(first) + 240000000, &outTime, planes, 2));
		QCOMPARE(outTime, timeAt(first));
		playback.append(left, right, tick);
	}
}

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Segment)

class TestAudioCapture : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void frameAtTime_data();
	void frameAtTime();
	void timeOfFrame_data();
	void timeOfFrame();
	void framesSurviveTheRoundTrip();
	void sourceCapture_data();
	void sourceCapture();
	void sceneMixWaitsForWholeTicks();
	void sceneReaderFarBehindShiftsOnceWithHeadroom();
	void libobsCallbacks();
};

void TestAudioCapture::frameAtTime_data()
{
	QTest::addColumn<quint64>("time");
	QTest::addColumn<uint>("sampleRate");
	QTest::addColumn<qint64>("frame");

	QTest::newRow("origin") << quint64(0) << 48000u << qint64(0);
	QTest::newRow("just under half a frame") << quint64(10416) << 48000u << qint64(0);
	QTest::newRow("just over half a frame") << quint64(10417) << 48000u << qint64(1);
	QTest::newRow("a second and a frame") << quint64(1000020833) << 48000u << qint64(48001);
	QTest::newRow("44.1 kHz rounds to nearest") << quint64(22676) << 44100u << qint64(1);
	QTest::newRow("largest time does not overflow")
		<< std::numeric_limits<quint64>::max() << 48000u << qint64(885443715538058);
}

void TestAudioCapture::frameAtTime()
{
	QFETCH(quint64, time);
	QFETCH(uint, sampleRate);
	QFETCH(qint64, frame);
	QCOMPARE(audioFrameAtTime(time, sampleRate), frame);
}

void TestAudioCapture::timeOfFrame_data()
{
	QTest::addColumn<qint64>("frame");
	QTest::addColumn<uint>("sampleRate");
	QTest::addColumn<quint64>("time");

	QTest::newRow("a second and a frame") << qint64(48001) << 48000u << quint64(1000020833);
	QTest::newRow("one frame at 44.1 kHz") << qint64(1) << 44100u << quint64(22675);
	QTest::newRow("an hour and a frame") << qint64(44100 * 3600 + 1) << 44100u << quint64(3600000022675);
}

void TestAudioCapture::timeOfFrame()
{
	QFETCH(qint64, frame);
	QFETCH(uint, sampleRate);
	QFETCH(quint64, time);
	QCOMPARE(audioTimeOfFrame(frame, sampleRate), time);
}

// The reader turns frame times back into frames; any drift would read the
// wrong slots.
void TestAudioCapture::framesSurviveTheRoundTrip()
{
	for (uint32_t sampleRate : {44100u, 48000u, 96000u}) {
		for (int64_t origin : {int64_t(0), baseFrame, int64_t(86400) * 365 * sampleRate}) {
			for (int64_t frame = origin; frame < origin + 2 * sampleRate; frame++) {
				if (audioFrameAtTime(audioTimeOfFrame(frame, sampleRate), sampleRate) != frame)
					QFAIL(qPrintable(
						QStringLiteral("frame %1 at %2 Hz").arg(frame).arg(sampleRate)));
			}
		}
	}
}

void TestAudioCapture::sourceCapture_data()
{
	QTest::addColumn<QList<Step>>("steps");
	QTest::addColumn<QList<Segment>>("played");
	QTest::addColumn<quint64>("gapMs");

	const QList<Segment> twoBlocksAroundZero{silence(544), level(480, 0.25f), level(480, 0.5f), silence(544)};
	QTest::newRow("clock 10 s behind is re-based")
		<< QList<Step>{write(-480000, 480, 0.25f, 0), write(-479520, 480, 0.5f, 480), readFrom(-tick, 2)}
		<< twoBlocksAroundZero << quint64(0);
	QTest::newRow("clock 10 s ahead is re-based")
		<< QList<Step>{write(480000, 480, 0.25f, 0), write(480480, 480, 0.5f, 480), readFrom(-tick, 2)}
		<< twoBlocksAroundZero << quint64(0);
	QTest::newRow("re-based clock jumping back half a second is re-based again")
		<< QList<Step>{write(-480000, 480, 0.25f, 0), write(-509520, 480, 0.5f, 480), readFrom(-tick, 2)}
		<< twoBlocksAroundZero << quint64(0);
	QTest::newRow("re-based clock drifting over 2 s is re-based again")
		<< QList<Step>{write(-480000, 480, 0.25f, 0), write(-379520, 480, 0.5f, 480), readFrom(-tick, 2)}
		<< twoBlocksAroundZero << quint64(0);
	QTest::newRow("clock in step, then 10 s back, is re-based")
		<< QList<Step>{write(0, 480, 0.25f, 480), write(-479520, 480, 0.5f, 960), readFrom(0, 1)}
		<< QList<Segment>{level(480, 0.25f), level(480, 0.5f), silence(64)} << quint64(0);

	QTest::newRow("10 ms hole joined")
		<< QList<Step>{write(0, 480, 0.25f, 480), write(960, 480, 0.5f, 1440), readFrom(0, 1)}
		<< QList<Segment>{level(480, 0.25f), level(480, 0.5f), silence(64)} << quint64(0);
	QTest::newRow("25 ms hole joined")
		<< QList<Step>{write(0, 480, 0.25f, 480), write(1680, 480, 0.5f, 2160), readFrom(0, 1)}
		<< QList<Segment>{level(480, 0.25f), level(480, 0.5f), silence(64)} << quint64(0);
	QTest::newRow("hole just over 25 ms counted whole")
		<< QList<Step>{write(0, 480, 0.25f, 480), write(1681, 480, 0.5f, 2161), readFrom(0, 3)}
		<< QList<Segment>{level(480, 0.25f), silence(1201), level(480, 0.5f), silence(911)} << quint64(25);
	QTest::newRow("30 ms hole counted once read")
		<< QList<Step>{write(0, 480, 0.25f, 480), write(1920, 480, 0.5f, 2400), readFrom(0, 3)}
		<< QList<Segment>{level(480, 0.25f), silence(1440), level(480, 0.5f), silence(672)} << quint64(30);
	QTest::newRow("silence before and after the audio not counted")
		<< QList<Step>{write(2048, 480, 0.25f, 2528), readFrom(0, 4)}
		<< QList<Segment>{silence(2048), level(480, 0.25f), silence(1568)} << quint64(0);

	QTest::newRow("muted block records silence")
		<< QList<Step>{write(0, 480, 0.25f, 480), mutedWrite(480, 480, 0.5f, 960), write(960, 480, 0.75f, 1440),
			       readFrom(0, 2)}
		<< QList<Segment>{level(480, 0.25f), silence(480), level(480, 0.75f), silence(608)} << quint64(0);
	QTest::newRow("missing plane records silence")
		<< QList<Step>{monoWrite(0, 480, 0.25f, 480), readFrom(0, 1)}
		<< QList<Segment>{{480, 0.25f, 0.0f}, silence(544)} << quint64(0);
	QTest::newRow("block over 2 s cut to 2 s") << QList<Step>{write(0, 144000, 0.25f, 0), readFrom(0, 95)}
						   << QList<Segment>{level(96000, 0.25f), silence(1280)} << quint64(0);

	// Audio for frames the reader already played.
	QTest::newRow("480 late frames give 10 ms")
		<< QList<Step>{write(0, 544, 0.25f, 544), readFrom(0, 1), write(544, 480, 0.5f, 1024),
			       readFrom(tick, 1)}
		<< QList<Segment>{level(544, 0.25f), silence(480 + tick)} << quint64(10);
	QTest::newRow("479 late frames give 9 ms")
		<< QList<Step>{write(0, 545, 0.25f, 545), readFrom(0, 1), write(545, 479, 0.5f, 1024),
			       readFrom(tick, 1)}
		<< QList<Segment>{level(545, 0.25f), silence(479 + tick)} << quint64(9);
	QTest::newRow("old audio behind what was written dropped uncounted")
		<< QList<Step>{write(0, tick, 0.25f, tick), readFrom(0, 1), write(-2000, 480, 0.5f, tick),
			       readFrom(tick, 1)}
		<< QList<Segment>{level(tick, 0.25f), silence(tick)} << quint64(0);
}

void TestAudioCapture::sourceCapture()
{
	QFETCH(QList<Step>, steps);
	QFETCH(QList<Segment>, played);
	QFETCH(quint64, gapMs);

	AudioCaptureBuffer buffer(rate, 2, false);
	Playback playback;
	for (const Step &step : steps) {
		if (step.read)
			readSourceTicks(buffer, step, playback);
		else
			writeBlock(buffer, step);
		if (QTest::currentTestFailed())
			return;
	}
	QCOMPARE(playback.runs, played);
	QCOMPARE(buffer.audioGapMilliseconds(), gapMs);
}

// The scene mix is stamped on OBS's own audio clock: it is never re-based,
// a tick plays only once the mix has delivered all of it, and the first tick
// is the newest whole one (what came before is older than the clip's video).
void TestAudioCapture::sceneMixWaitsForWholeTicks()
{
	AudioCaptureBuffer buffer(rate, 2, true);
	float left[tick] = {};
	float right[tick] = {};
	float *planes[] = {left, right};
	uint64_t outTime = 0;
	const uint64_t outputClock = timeAt(480000); // 10 s away from the mix; never used

	writeBlock(buffer, write(0, 480, 0.25f, 480000));
	writeBlock(buffer, write(480, 480, 0.5f, 480000));
	QVERIFY(!buffer.readTick(outputClock, &outTime, planes, 2));
	writeBlock(buffer, write(960, 480, 0.75f, 480000));
	QVERIFY(buffer.readTick(outputClock, &outTime, planes, 2));
	QCOMPARE(outTime, timeAt(1440 - tick));
	Playback first;
	first.append(left, right, tick);
	QCOMPARE(first.runs, (QList<Segment>{level(64, 0.25f), level(480, 0.5f), level(480, 0.75f)}));

	QVERIFY2(!buffer.readTick(outputClock, &outTime, planes, 2), "frames 1440 to 2463 are not there yet");
	// The next tick starts with a 10 ms hole in the mix, which is never
	// joined over.
	writeBlock(buffer, write(1920, 2 * tick, 1.0f, 480000));
	std::fill(left, left + tick, 0.0f);
	std::fill(right, right + tick, 0.0f);
	QVERIFY(buffer.readTick(outputClock, &outTime, planes, 2));
	QCOMPARE(outTime, timeAt(1440));
	Playback second;
	second.append(left, right, tick);
	QCOMPARE(second.runs, (QList<Segment>{silence(480), level(tick - 480, 1.0f)}));
	QCOMPARE(buffer.audioGapMilliseconds(), quint64(10));
}

// A reader held up while the mix keeps coming plays everything the ring
// still holds; one that fell more than the ring's two seconds behind moves up
// to the oldest audio left, counting only the overwritten span, instead of
// playing overwritten slots (silence) from then on.
void TestAudioCapture::sceneReaderFarBehindShiftsOnceWithHeadroom()
{
	AudioCaptureBuffer buffer(rate, 2, true);
	float left[tick] = {};
	float right[tick] = {};
	float *planes[] = {left, right};
	uint64_t outTime = 0;
	const auto readNext = [&](Playback &playback) {
		std::fill(left, left + tick, 0.0f);
		std::fill(right, right + tick, 0.0f);
		const bool read = buffer.readTick(0, &outTime, planes, 2);
		if (read)
			playback.append(left, right, tick);
		return read;
	};
	// 20 ms blocks, as OBS's mix delivers them, which fit a second exactly.
	const int64_t block = rate / 50;
	const auto writeSeconds = [&](int64_t from, int64_t seconds, float value) {
		for (int64_t frame = from; frame < from + seconds * rate; frame += block)
			writeBlock(buffer, write(frame, block, value, 0));
	};

	writeBlock(buffer, write(0, tick, 0.1f, 0));
	Playback start;
	QVERIFY(readNext(start));

	// 1.9 s of mix while the reader waits: all of it still plays.
	const int64_t almostRing = 1900 * rate / 1000 / tick * tick;
	for (int64_t frame = tick; frame < tick + almostRing; frame += tick)
		writeBlock(buffer, write(frame, tick, 0.2f, 0));
	Playback held;
	for (int64_t i = 0; i < almostRing / tick; i++)
		QVERIFY(readNext(held));
	QCOMPARE(held.runs, (QList<Segment>{level(almostRing, 0.2f)}));
	QCOMPARE(buffer.audioGapMilliseconds(), quint64(0));

	// Then 3 s more while the reader waits: the first second is overwritten,
	// and the reader moves on to half a ring behind the newest audio.
	const int64_t resumeAt = tick + almostRing;
	writeSeconds(resumeAt, 1, 0.3f);
	writeSeconds(resumeAt + rate, 2, 0.4f);
	const int64_t written = resumeAt + 3 * int64_t(rate);
	Playback behind;
	QVERIFY(readNext(behind));
	QCOMPARE(outTime, timeAt(written - int64_t(rate)));
	QCOMPARE(behind.runs, (QList<Segment>{level(tick, 0.4f)}));
	QCOMPARE(buffer.audioGapMilliseconds(), quint64(2000));
	const uint64_t gapAfterMove = buffer.audioGapMilliseconds();

	// A later hiccup: a second more arrives before the next read. The reader
	// has the headroom for it, so nothing more is lost: it plays on from
	// where it was, up to the last whole tick.
	writeSeconds(written, 1, 0.5f);
	while (readNext(behind)) {
	}
	QCOMPARE(buffer.audioGapMilliseconds(), gapAfterMove);
	const int64_t wholeTicks = 2 * int64_t(rate) / tick * tick;
	QCOMPARE(behind.runs, (QList<Segment>{level(rate, 0.4f), level(wholeTicks - rate, 0.5f)}));
}

void TestAudioCapture::libobsCallbacks()
{
	float left[tick] = {};
	float right[tick] = {};
	audio_output_data mixes[MAX_AUDIO_MIXES] = {};
	mixes[0].data[0] = left;
	mixes[0].data[1] = right;
	uint64_t outTime = 0;

	QVERIFY2(!onPrivateAudioInput(nullptr, 5000, 6000, &outTime, 0, mixes), "no mixer, no audio");
	QVERIFY2(onPrivateAudioInput(nullptr, 5000, 6000, &outTime, 1, mixes), "no capture plays silence");
	QCOMPARE(outTime, quint64(5000));

	AudioCaptureBuffer scene(rate, 2, true);
	QVERIFY(!onPrivateAudioInput(&scene, 5000, 6000, &outTime, 1, mixes));

	// A source block stamped on the system clock, read through the callbacks.
	AudioCaptureBuffer source(rate, 2, false);
	const uint64_t stamped = os_gettime_ns();
	std::vector<float> samples(480, 0.5f);
	audio_data data = {};
	data.data[0] = reinterpret_cast<uint8_t *>(samples.data());
	data.data[1] = reinterpret_cast<uint8_t *>(samples.data());
	data.frames = 480;
	data.timestamp = stamped;
	onSourceAudioCapture(&source, nullptr, &data, false);
	const uint64_t start = audioTimeOfFrame(audioFrameAtTime(stamped, rate), rate) + 240000000;
	QVERIFY(onPrivateAudioInput(&source, start, start + 1, &outTime, 1, mixes));
	QCOMPARE(outTime, start - 240000000);
	QCOMPARE(left[0], 0.5f);
	QCOMPARE(right[479], 0.5f);
	QCOMPARE(left[480], 0.0f);

	// An output that starts within 240 ms of the clock's origin reads from frame 0.
	QVERIFY(source.readTick(100000000, &outTime, mixes[0].data, 2));
	QCOMPARE(outTime, quint64(0));
}

QTEST_GUILESS_MAIN(TestAudioCapture)
#include "test-audio-capture.moc"
