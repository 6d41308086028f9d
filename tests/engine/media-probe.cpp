// SPDX-License-Identifier: GPL-2.0-or-later
#include "media-probe.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <limits>

namespace {

// Runs one external tool to its end and hands back its two output streams separately. The probes
// below all go through it and parse what they need: JSON, CSV or raw H.264 from standard output,
// the volume report from standard error. Success takes a normal exit with code 0.
bool run(const QString &program, const QStringList &arguments, QByteArray *output, QByteArray *errors)
{
	QProcess process;
	process.start(program, arguments);
	// False after 60 seconds, and also when the program could not be started; both outputs are
	// then left untouched, so the caller has no error text to show.
	if (!process.waitForFinished(60000))
		return false;
	*output = process.readAllStandardOutput();
	*errors = process.readAllStandardError();
	return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

MediaInfo probeMedia(const QString &path)
{
	MediaInfo info;
	QByteArray output;
	QByteArray errors;
	const QStringList arguments = {QStringLiteral("-v"),
				       QStringLiteral("error"),
				       QStringLiteral("-print_format"),
				       QStringLiteral("json"),
				       QStringLiteral("-show_streams"),
				       QStringLiteral("-show_format"),
				       path};
	if (!run(QStringLiteral("ffprobe"), arguments, &output, &errors)) {
		info.error = QString::fromUtf8(errors);
		return info;
	}
	const QJsonObject root = QJsonDocument::fromJson(output).object();
	for (const QJsonValue &value : root.value(QStringLiteral("streams")).toArray()) {
		const QJsonObject stream = value.toObject();
		const QString type = stream.value(QStringLiteral("codec_type")).toString();
		// Once a video stream has given its codec, later ones no longer change codec or size.
		if (type == QStringLiteral("video") && info.videoCodec.isEmpty()) {
			info.videoCodec = stream.value(QStringLiteral("codec_name")).toString();
			info.width = stream.value(QStringLiteral("width")).toInt();
			info.height = stream.value(QStringLiteral("height")).toInt();
		} else if (type == QStringLiteral("audio")) {
			const QJsonObject tags = stream.value(QStringLiteral("tags")).toObject();
			// OBS's MP4/MOV writer names a track in its user data
			// ("name"); the other writers title it.
			const QString title = tags.value(QStringLiteral("title")).toString();
			// A stream without a name still adds an empty entry, so an index into audioTitles is
			// the same number measureAudio takes as `track`. Codec and channel count come from the
			// first stream that names a codec.
			info.audioTitles.append(title.isEmpty() ? tags.value(QStringLiteral("name")).toString()
								: title);
			if (!info.audioCodec.isEmpty())
				continue;
			info.audioCodec = stream.value(QStringLiteral("codec_name")).toString();
			info.audioChannels = stream.value(QStringLiteral("channels")).toInt();
		}
	}
	info.durationSeconds =
		root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
	// A file without video counts as unreadable even when ffprobe succeeded; the JSON it printed
	// then serves as the error.
	info.readable = !info.videoCodec.isEmpty();
	if (!info.readable)
		info.error = QString::fromUtf8(output);
	return info;
}

bool measureAudio(const QString &path, double *meanDb, double *peakDb, int track)
{
	QByteArray output;
	QByteArray errors;
	// The null muxer discards the decoded audio. The log level stays at its default because
	// volumedetect reports its result as an info message, which "-v error" would hide.
	const QStringList arguments = {QStringLiteral("-nostats"),
				       QStringLiteral("-i"),
				       path,
				       QStringLiteral("-map"),
				       QStringLiteral("0:a:%1").arg(track),
				       QStringLiteral("-af"),
				       QStringLiteral("volumedetect"),
				       QStringLiteral("-f"),
				       QStringLiteral("null"),
				       QStringLiteral("-")};
	if (!run(QStringLiteral("ffmpeg"), arguments, &output, &errors))
		return false;
	const QString text = QString::fromUtf8(errors);
	static const QRegularExpression mean(QStringLiteral(R"(mean_volume:\s*(-?[0-9.]+|-inf) dB)"));
	static const QRegularExpression peak(QStringLiteral(R"(max_volume:\s*(-?[0-9.]+|-inf) dB)"));
	const QRegularExpressionMatch meanMatch = mean.match(text);
	const QRegularExpressionMatch peakMatch = peak.match(text);
	if (!meanMatch.hasMatch() || !peakMatch.hasMatch())
		return false;
	auto toDb = [](const QString &value) {
		// Pure silence has no finite level in dB; -200 lets callers compare it like any other
		// number.
		return value == QStringLiteral("-inf") ? -200.0 : value.toDouble();
	};
	*meanDb = toDb(meanMatch.captured(1));
	*peakDb = toDb(peakMatch.captured(1));
	return true;
}

QString x264Options(const QString &path)
{
	QByteArray stream;
	QByteArray errors;
	// The first frames' elementary stream, as ffmpeg copies it out.
	const QStringList arguments = {
		QStringLiteral("-v"),        QStringLiteral("error"), QStringLiteral("-i"), path,
		QStringLiteral("-map"),      QStringLiteral("0:v:0"), QStringLiteral("-c"), QStringLiteral("copy"),
		QStringLiteral("-frames:v"), QStringLiteral("5"),     QStringLiteral("-f"), QStringLiteral("h264"),
		QStringLiteral("pipe:1")};
	if (!run(QStringLiteral("ffmpeg"), arguments, &stream, &errors))
		return QString();
	const qsizetype start = stream.indexOf("options: ");
	if (start < 0)
		return QString();
	const qsizetype end = stream.indexOf('\0', start);
	// Skips the 9 characters of "options: " and stops before the zero byte: with start 100 and end
	// 400, that is 291 bytes from 109. Without a zero byte, the length -1 takes the rest.
	return QString::fromLatin1(stream.mid(start + 9, end < 0 ? -1 : end - start - 9));
}

bool videoInPresentationOrder(const QString &path, QString *why)
{
	QByteArray listing;
	QByteArray errors;
	const QStringList arguments = {
		QStringLiteral("-v"),  QStringLiteral("error"),         QStringLiteral("-select_streams"),
		QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("packet=pts"),
		QStringLiteral("-of"), QStringLiteral("csv=p=0"),       path};
	if (!run(QStringLiteral("ffprobe"), arguments, &listing, &errors)) {
		*why = QString::fromLocal8Bit(errors);
		return false;
	}
	qint64 previous = std::numeric_limits<qint64>::min();
	int packets = 0;
	for (const QByteArray &line : listing.split('\n')) {
		bool number = false;
		const qint64 pts = line.trimmed().toLongLong(&number);
		// Skips the blank piece after the last newline and values that are not numbers, without
		// counting them.
		if (!number)
			continue;
		// Equal times fail too: 0, 33, 33 stops at packet 2, as packets count from 0.
		if (pts <= previous) {
			*why = QStringLiteral("packet %1 shows at %2, after one at %3")
				       .arg(packets)
				       .arg(pts)
				       .arg(previous);
			return false;
		}
		previous = pts;
		packets++;
	}
	*why = QStringLiteral("%1 packets").arg(packets);
	// An empty list shows no order, so it fails with "0 packets".
	return packets > 0;
}
