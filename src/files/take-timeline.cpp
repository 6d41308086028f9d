// SPDX-License-Identifier: GPL-2.0-or-later
// The saving of the take's timeline files beside its recordings.
#include "take-timeline.hpp"

#include "text/module-text.hpp"
#include "naming-pattern.hpp"
#include "no-replace-move.hpp"
#include "path-reservation.hpp"
#include "take-otio.hpp"
#include "take-plan.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <exception>
#include <memory>

namespace {

bool failWith(QString *errorText, const QString &text)
{
	if (errorText)
		*errorText = text;
	return false;
}

// A file of the timeline while it is written, hidden in the output folder so
// the move into place stays a rename; removed unless it was moved.
class PartFile {
public:
	PartFile() = default;
	PartFile(const PartFile &) = delete;
	PartFile &operator=(const PartFile &) = delete;
	~PartFile()
	{
		if (!path.isEmpty())
			QFile::remove(path);
	}

	bool write(const QString &folder, const QByteArray &contents)
	{
		for (int attempt = 0; attempt < 100; attempt++) {
			const QString candidate = QDir(folder).filePath(
				QStringLiteral(".tandrel-timeline-%1.part")
					.arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
			QFile file(candidate);
			// NewOnly creates the file as any other, under the user's umask.
			if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
				if (QFileInfo::exists(candidate))
					continue;
				return false;
			}
			path = candidate;
			return file.write(contents) == contents.size() && file.flush();
		}
		return false;
	}

	QString filePath() const { return path; }
	void moved() { path.clear(); }

private:
	QString path;
};

// The final names of the two files: one stem for both, the first number at
// which neither name is taken, each held against other writers by its marker.
bool reservePair(const QString &folder, const QString &name, PathReservation &timeline,
		 std::unique_ptr<PathReservation> &edl)
{
	timeline.setName(folder, name, QStringLiteral(".otio"));
	while (timeline.reserveUniquePath()) {
		const QString stem = QFileInfo(timeline.finalPath()).fileName().chopped(5);
		edl = std::make_unique<PathReservation>();
		edl->setName(folder, stem, QStringLiteral(".edl"));
		const QString wanted = QDir(folder).filePath(stem + QStringLiteral(".edl"));
		if (edl->reserveUniquePath() && edl->finalPath() == wanted)
			return true;
		edl->release();
	}
	return false;
}

// Like a finished recording: never over anything, the next free name when
// another file took this one after it was reserved.
bool moveIntoPlace(PartFile &part, PathReservation &reservation, QString *savedPath)
{
	for (;;) {
		const MoveResult result = moveWithoutReplacing(part.filePath(), reservation.finalPath());
		if (result == MoveResult::Moved) {
			part.moved();
			*savedPath = reservation.finalPath();
			return true;
		}
		if (result != MoveResult::TargetExists || !reservation.reserveUniquePath())
			return false;
	}
}

bool isPlainFileName(const QString &name)
{
	return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
	       !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

bool writeFiles(const TakeTimeline &take, const QString &outputFolder, TimelineFiles *written, QString *errorText)
{
	if (!isPlainFileName(take.name))
		return failWith(errorText, moduleText("Timeline.NoName"));
	if (!isUsableFrameRate(take.frameRate))
		return failWith(
			errorText,
			moduleText("Timeline.FrameRate").arg(take.frameRate.numerator).arg(take.frameRate.denominator));
	const QFileInfo folderInfo(outputFolder);
	if (outputFolder.isEmpty() || folderInfo.isRelative() || !folderInfo.isDir())
		return failWith(errorText, moduleText("Timeline.NoFolder").arg(QDir::toNativeSeparators(outputFolder)));
	const QString folder = folderInfo.absoluteFilePath();

	const TakePlan plan = planTake(take);
	const bool withOtio = otioTimelineAvailable();
	QByteArray json;
	if (withOtio && !otioTimelineJson(plan, take.name, &json, errorText))
		return false;

	PartFile timelinePart;
	PartFile edlPart;
	if ((withOtio && !timelinePart.write(folder, json)) ||
	    !edlPart.write(folder, edlText(plan, take.name).toUtf8()))
		return failWith(errorText, moduleText("Timeline.WriteFailedIn").arg(QDir::toNativeSeparators(folder)));

	PathReservation timelineName;
	std::unique_ptr<PathReservation> edlName;
	if (!withOtio) {
		edlName = std::make_unique<PathReservation>();
		edlName->setName(folder, take.name, QStringLiteral(".edl"));
	}
	if (withOtio ? !reservePair(folder, take.name, timelineName, edlName) : !edlName->reserveUniquePath())
		return failWith(errorText, moduleText("Timeline.NoFreeName").arg(QDir::toNativeSeparators(folder)));
	if ((withOtio && !moveIntoPlace(timelinePart, timelineName, &written->timelinePath)) ||
	    !moveIntoPlace(edlPart, *edlName, &written->edlPath))
		return failWith(errorText, moduleText("Timeline.WouldOverwrite"));
	return true;
}

} // namespace

QString takeName(uint32_t sessionNumber, const QDateTime &startedAt)
{
	NamingContext context;
	context.startedAt = startedAt;
	context.sessionNumber = sessionNumber;
	return expandNamingPattern(QStringLiteral("Take {session} {date} {time}"), context);
}

bool writeTakeTimeline(const TakeTimeline &take, const QString &outputFolder, TimelineFiles *written,
		       QString *errorText)
{
	TimelineFiles saved;
	bool done = false;
	// Nothing thrown inside the library or by an allocation leaves here.
	try {
		done = writeFiles(take, outputFolder, &saved, errorText);
	} catch (const std::exception &error) {
		done = failWith(errorText,
				moduleText("Timeline.WriteFailedWhy").arg(QString::fromLocal8Bit(error.what())));
	} catch (...) {
		done = failWith(errorText, moduleText("Timeline.WriteFailed"));
	}
	if (written)
		*written = saved;
	return done;
}
