// SPDX-License-Identifier: GPL-2.0-or-later
#include "media-probe.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace {

bool run(const QString &program, const QStringList &arguments, QByteArray *output, QByteArray *errors)
{
	QProcess process;
	process.start(program, arguments);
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
		if (type == QStringLiteral("video") && info.videoCodec.isEmpty()) {
			info.videoCodec = stream.value(QStringLiteral("codec_name")).toString();
			info.width = stream.value(QStringLiteral("width")).toInt();
			info.height = stream.value(QStringLiteral("height")).toInt();
		} else if (type == QStringLiteral("audio") && info.audioCodec.isEmpty()) {
			info.audioCodec = stream.value(QStringLiteral("codec_name")).toString();
			info.audioChannels = stream.value(QStringLiteral("channels")).toInt();
		}
	}
	info.durationSeconds =
		root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
	info.readable = !info.videoCodec.isEmpty();
	if (!info.readable)
		info.error = QString::fromUtf8(output);
	return info;
}

bool measureAudio(const QString &path, double *meanDb, double *peakDb)
{
	QByteArray output;
	QByteArray errors;
	const QStringList arguments = {
		QStringLiteral("-nostats"), QStringLiteral("-i"),   path,
		QStringLiteral("-vn"),      QStringLiteral("-af"),  QStringLiteral("volumedetect"),
		QStringLiteral("-f"),       QStringLiteral("null"), QStringLiteral("-")};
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
		return value == QStringLiteral("-inf") ? -200.0 : value.toDouble();
	};
	*meanDb = toDb(meanMatch.captured(1));
	*peakDb = toDb(peakMatch.captured(1));
	return true;
}
