// SPDX-License-Identifier: GPL-2.0-or-later
#include "take-manifest.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <optional>

namespace {

constexpr int manifestVersion = 1;
// A manifest is a few hundred bytes; anything far larger is not one.
constexpr qint64 maxManifestSize = 64 * 1024;

const struct {
	TakeOutcome outcome;
	const char *name;
} outcomeNames[] = {
	{TakeOutcome::Saved, "saved"},
	{TakeOutcome::NeedsAttention, "needs_attention"},
	{TakeOutcome::Discarded, "discarded"},
};

QString outcomeName(TakeOutcome outcome)
{
	for (const auto &entry : outcomeNames) {
		if (entry.outcome == outcome)
			return QString::fromLatin1(entry.name);
	}
	return QString();
}

// An outcome this version does not know still means the clip ended.
TakeOutcome outcomeFromName(const QString &name)
{
	if (name.isEmpty())
		return TakeOutcome::Open;
	for (const auto &entry : outcomeNames) {
		if (name == QLatin1StringView(entry.name))
			return entry.outcome;
	}
	return TakeOutcome::NeedsAttention;
}

} // namespace

QString takeManifestPath(const QString &workingFolder)
{
	return workingFolder + QStringLiteral("/.tandrel-take.json");
}

bool writeTakeManifest(const QString &workingFolder, const TakeManifest &manifest)
{
	QJsonObject object;
	object.insert(QStringLiteral("version"), manifestVersion);
	object.insert(QStringLiteral("final_path"), manifest.finalPath);
	object.insert(QStringLiteral("base_name"), manifest.baseName);
	object.insert(QStringLiteral("target_name"), manifest.targetName);
	object.insert(QStringLiteral("target_uuid"), manifest.targetUuid);
	object.insert(QStringLiteral("file_type"), int(manifest.fileType));
	object.insert(QStringLiteral("run"), qint64(manifest.runNumber));
	object.insert(QStringLiteral("started_at"), manifest.startedAt.toUTC().toString(Qt::ISODateWithMs));
	if (manifest.outcome != TakeOutcome::Open)
		object.insert(QStringLiteral("outcome"), outcomeName(manifest.outcome));

	QSaveFile file(takeManifestPath(workingFolder));
	if (!file.open(QIODevice::WriteOnly))
		return false;
	const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
	return file.write(text) == text.size() && file.commit();
}

bool readTakeManifest(const QString &workingFolder, TakeManifest *manifest)
{
	QFile file(takeManifestPath(workingFolder));
	if (!file.open(QIODevice::ReadOnly) || file.size() > maxManifestSize)
		return false;
	const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
	const std::optional<FileType> type =
		fileTypeFromStoredNumber(object.value(QStringLiteral("file_type")).toInt(-1));
	const QString finalPath = object.value(QStringLiteral("final_path")).toString();
	// A take was recorded as a file of its own type, never as "match OBS".
	if (finalPath.isEmpty() || !type || !fileTypeInfo(*type).namesAFile())
		return false;

	manifest->finalPath = finalPath;
	manifest->baseName = object.value(QStringLiteral("base_name")).toString();
	manifest->targetName = object.value(QStringLiteral("target_name")).toString();
	manifest->targetUuid = object.value(QStringLiteral("target_uuid")).toString();
	manifest->fileType = *type;
	manifest->runNumber = uint32_t(qBound<qint64>(0, object.value(QStringLiteral("run")).toInteger(), UINT32_MAX));
	manifest->startedAt =
		QDateTime::fromString(object.value(QStringLiteral("started_at")).toString(), Qt::ISODateWithMs);
	manifest->outcome = outcomeFromName(object.value(QStringLiteral("outcome")).toString());
	return true;
}
