// SPDX-License-Identifier: GPL-2.0-or-later
// What the output's packet callback and stop handler record about a running
// clip: whether video reached the file, how long it is, when video last came.
// No output is running here, so OBS reports 0 bytes written: the cases are
// those where video never reached the file; the engine tests save real files.
#include "engine/clip-recording.hpp"

#include <obs.h>

#include <QTest>

namespace {

encoder_packet packet(obs_encoder_type type, size_t size, int64_t dtsUsec)
{
	encoder_packet result = {};
	result.type = type;
	result.size = size;
	result.dts_usec = dtsUsec;
	return result;
}

void deliver(ClipRecording &clip, encoder_packet item)
{
	ClipRecording::onPacket(nullptr, &item, nullptr, &clip);
}

void stop(ClipRecording &clip, long long code)
{
	calldata_t data = {};
	calldata_set_int(&data, "code", code);
	ClipRecording::onStop(&clip, &data);
	calldata_free(&data);
}

} // namespace

class TestOutputMonitor : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void writtenSeconds_data();
	void writtenSeconds();
	void audioAloneIsNoVideo();
	void videoAcceptedButNotWritten();
};

void TestOutputMonitor::writtenSeconds_data()
{
	QTest::addColumn<QList<qint64>>("dts");
	QTest::addColumn<qint64>("seconds");

	QTest::newRow("one packet") << QList<qint64>{5000000} << qint64(0);
	QTest::newRow("just under a second") << QList<qint64>{5000000, 5999999} << qint64(0);
	QTest::newRow("a second") << QList<qint64>{5000000, 6000000} << qint64(1);
	QTest::newRow("90.9 s shows 90") << QList<qint64>{5000000, 95900000} << qint64(90);
	QTest::newRow("a packet before the first") << QList<qint64>{5000000, 9000000, 4000000} << qint64(0);
}

void TestOutputMonitor::writtenSeconds()
{
	QFETCH(QList<qint64>, dts);
	QFETCH(qint64, seconds);

	auto clip = createClipRecording();
	for (qint64 time : dts)
		deliver(*clip, packet(OBS_ENCODER_VIDEO, 100, time));
	// Audio never moves the clock of the written video.
	deliver(*clip, packet(OBS_ENCODER_AUDIO, 100, 500000000));
	QCOMPARE(clip->writtenSeconds(), seconds);
	QVERIFY(clip->lastVideoPacketAt() > 0);
}

void TestOutputMonitor::audioAloneIsNoVideo()
{
	auto clip = createClipRecording();
	deliver(*clip, packet(OBS_ENCODER_AUDIO, 400, 1000000));
	deliver(*clip, packet(OBS_ENCODER_VIDEO, 0, 1000000)); // an empty packet is no video
	QCOMPARE(clip->lastVideoPacketAt(), qint64(0));
	stop(*clip, 0);
	QVERIFY(clip->hasStopped());
	QVERIFY(!clip->hasWrittenVideo());
	QCOMPARE(clip->outputStopCode(), 0);
}

void TestOutputMonitor::videoAcceptedButNotWritten()
{
	auto clip = createClipRecording();
	deliver(*clip, packet(OBS_ENCODER_VIDEO, 300, 1000000));
	QVERIFY(clip->lastVideoPacketAt() > 0);
	// The output stopped with an error before the packet reached the file.
	stop(*clip, -4);
	QVERIFY(clip->hasStopped());
	QVERIFY(!clip->hasWrittenVideo());
	QCOMPARE(clip->outputStopCode(), -4);
}

QTEST_GUILESS_MAIN(TestOutputMonitor)
#include "test-output-monitor.moc"
