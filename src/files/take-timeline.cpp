// SPDX-License-Identifier: GPL-2.0-or-later
// The take's OpenTimelineIO file, built and written by OpenTimelineIO's own
// library, and the saving of both timeline files beside the recordings.
#include "take-timeline.hpp"

#include "module-text.hpp"
#include "naming-pattern.hpp"
#include "no-replace-move.hpp"
#include "path-reservation.hpp"
#include "take-plan.hpp"

#include <opentimelineio/clip.h>
#include <opentimelineio/externalReference.h>
#include <opentimelineio/gap.h>
#include <opentimelineio/stack.h>
#include <opentimelineio/timeline.h>
#include <opentimelineio/track.h>
#include <opentimelineio/transition.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <exception>
#include <memory>
#include <string>

namespace otio = opentimelineio::OPENTIMELINEIO_VERSION;

namespace {

template <typename T> using Retainer = otio::SerializableObject::Retainer<T>;

std::string utf8(const QString &text)
{
	return text.toStdString();
}

std::string fileUrl(const QString &path)
{
	return utf8(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded));
}

// Every object is held by a Retainer from its creation, so whatever fails
// half-way leaves nothing behind.
class TimelineBuilder {
public:
	explicit TimelineBuilder(const TakePlan &takePlan)
	    : plan(takePlan),
	      rate(static_cast<double>(takePlan.rate.numerator) / static_cast<double>(takePlan.rate.denominator))
	{
	}

	Retainer<otio::Timeline> build(const QString &name)
	{
		Retainer<otio::Timeline> timeline(new otio::Timeline(utf8(name), frames(plan.startOfDayFrame)));
		otio::Stack *stack = timeline->tracks();
		for (const PlacedTarget &target : plan.targets)
			append(stack, targetTrack(target, otio::Track::Kind::video));
		append(stack, programTrack());
		if (plan.obsRecording)
			append(stack, obsTrack(otio::Track::Kind::video));
		for (const PlacedTarget &target : plan.targets) {
			if (target.target->recordedAudio)
				append(stack, targetTrack(target, otio::Track::Kind::audio));
		}
		if (plan.obsRecording)
			append(stack, obsTrack(otio::Track::Kind::audio));
		return failed ? Retainer<otio::Timeline>() : timeline;
	}

	QString errorText() const { return QString::fromStdString(status.full_description); }

private:
	otio::RationalTime frames(int64_t count) const { return otio::RationalTime(static_cast<double>(count), rate); }

	// Take frames on the time-of-day clock every file's timecode runs on.
	otio::TimeRange range(int64_t start, int64_t end) const
	{
		return otio::TimeRange(frames(plan.startOfDayFrame + start), frames(end - start));
	}

	void append(otio::Composition *parent, otio::Composable *child)
	{
		if (!failed && !parent->append_child(child, &status))
			failed = true;
	}

	void appendGap(otio::Track *track, int64_t length)
	{
		if (length > 0) {
			const Retainer<otio::Gap> gap(new otio::Gap(frames(length)));
			append(track, gap);
		}
	}

	// The clip shows [start, end) of the take; its media covers the whole file.
	Retainer<otio::Clip> clip(const PlacedClip &placed, int64_t start, int64_t end) const
	{
		const Retainer<otio::ExternalReference> media(new otio::ExternalReference(
			fileUrl(placed.mediaPath), range(placed.mediaStart, placed.mediaEnd)));
		otio::AnyDictionary metadata;
		if (placed.needsAttention) {
			otio::AnyDictionary tandrel;
			tandrel["needs_attention"] = true;
			metadata["tandrel"] = tandrel;
		}
		return Retainer<otio::Clip>(
			new otio::Clip(utf8(clipDisplayName(placed)), media, range(start, end), metadata));
	}

	Retainer<otio::Track> targetTrack(const PlacedTarget &target, const char *kind)
	{
		otio::AnyDictionary tandrel;
		tandrel["type"] = std::string(target.target->isScene ? "scene" : "source");
		otio::AnyDictionary metadata;
		metadata["tandrel"] = tandrel;
		Retainer<otio::Track> track(new otio::Track(utf8(target.target->name), std::nullopt, kind, metadata));
		int64_t position = 0;
		for (const PlacedClip &placed : target.clips) {
			appendGap(track, placed.start - position);
			append(track, clip(placed, placed.start, placed.end));
			position = placed.end;
		}
		return track;
	}

	// OBS dissolves from the transition's start; the outgoing scene's ISO
	// file runs on underneath, so the cut sits where the transition starts
	// and the dissolve reaches only into the incoming piece.
	Retainer<otio::Track> programTrack()
	{
		Retainer<otio::Track> track(new otio::Track("Program"));
		if (plan.program.empty())
			return track;
		appendGap(track, plan.program.front().start);
		for (const ProgramPiece &piece : plan.program) {
			if (piece.dissolveFrames > 0) {
				const Retainer<otio::Transition> dissolve(
					new otio::Transition(std::string(), otio::Transition::Type::SMPTE_Dissolve,
							     frames(0), frames(piece.dissolveFrames)));
				append(track, dissolve);
			}
			if (piece.clip)
				append(track, clip(*piece.clip, piece.start, piece.end));
			else
				appendGap(track, piece.end - piece.start);
		}
		return track;
	}

	Retainer<otio::Track> obsTrack(const char *kind)
	{
		Retainer<otio::Track> track(new otio::Track("OBS recording", std::nullopt, kind));
		const PlacedClip &recording = *plan.obsRecording;
		appendGap(track, recording.start);
		append(track, clip(recording, recording.start, recording.end));
		return track;
	}

	const TakePlan &plan;
	const double rate;
	otio::ErrorStatus status;
	bool failed = false;
};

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
	TimelineBuilder builder(plan);
	const Retainer<otio::Timeline> timeline = builder.build(take.name);
	otio::ErrorStatus status;
	const std::string json = timeline ? timeline->to_json_string(&status) : std::string();
	if (!timeline || otio::is_error(status)) {
		const QString detail = timeline ? QString::fromStdString(status.full_description) : builder.errorText();
		return failWith(errorText, moduleText("Timeline.BuildFailed").arg(detail));
	}

	PartFile timelinePart;
	PartFile edlPart;
	if (!timelinePart.write(folder, QByteArray::fromStdString(json)) ||
	    !edlPart.write(folder, edlText(plan, take.name).toUtf8()))
		return failWith(errorText, moduleText("Timeline.WriteFailedIn").arg(QDir::toNativeSeparators(folder)));

	PathReservation timelineName;
	std::unique_ptr<PathReservation> edlName;
	if (!reservePair(folder, take.name, timelineName, edlName))
		return failWith(errorText, moduleText("Timeline.NoFreeName").arg(QDir::toNativeSeparators(folder)));
	if (!moveIntoPlace(timelinePart, timelineName, &written->timelinePath) ||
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
