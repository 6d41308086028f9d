// SPDX-License-Identifier: GPL-2.0-or-later
// The take's OpenTimelineIO file, built and serialised by OpenTimelineIO's
// own library.
#include "take-otio.hpp"

#include "text/module-text.hpp"
#include "take-plan.hpp"

#include <opentimelineio/clip.h>
#include <opentimelineio/externalReference.h>
#include <opentimelineio/gap.h>
#include <opentimelineio/marker.h>
#include <opentimelineio/stack.h>
#include <opentimelineio/timeline.h>
#include <opentimelineio/track.h>
#include <opentimelineio/transition.h>

#include <QFileInfo>

#include <string>

namespace otio = opentimelineio::OPENTIMELINEIO_VERSION;

namespace {

template <typename T> using Retainer = otio::SerializableObject::Retainer<T>;

std::string utf8(const QString &text)
{
	return text.toStdString();
}

// A media file's target_url is its absolute path as it is, not a file://
// address: Kdenlive 26.08 takes target_url as a path (a file:// address
// becomes a missing file inside the timeline's folder, and one whose escapes
// stand for spaces or accents stays empty), while OpenTimelineIO's C++
// file_from_url hands a bare path back unchanged. Nothing is escaped, so a
// name with a space, '#', '%' or any letter reaches both as it was saved.
// (OpenTimelineIO's Python filepath_from_url misreads '#', '?', ';' and
// '%' escapes in a bare path; no form reads right there and in Kdenlive.)
std::string mediaTarget(const QString &path)
{
	return utf8(QFileInfo(path).absoluteFilePath());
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
		// The take's markers belong to the whole timeline: on its stack,
		// whose time runs from the take's start.
		for (const PlacedMarker &marker : plan.markers) {
			const Retainer<otio::Marker> placed(
				new otio::Marker(utf8(marker.name), otio::TimeRange(frames(marker.frame), frames(0)),
						 otio::Marker::Color::red));
			stack->markers().push_back(placed);
		}
		return failed ? Retainer<otio::Timeline>() : timeline;
	}

	QString errorText() const { return QString::fromStdString(status.full_description); }

private:
	otio::RationalTime frames(int64_t count) const { return otio::RationalTime(static_cast<double>(count), rate); }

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

	// Frames of a file in its own timecode: the time of day for a file
	// that carries it, from zero for one without, so that an editor that
	// conforms by timecode finds them inside the file.
	otio::TimeRange sourceRange(const PlacedClip &placed, int64_t start, int64_t end) const
	{
		return otio::TimeRange(frames(placed.sourceFrame(start)), frames(end - start));
	}

	// The clip shows [start, end) of the take; its media covers the whole file.
	Retainer<otio::Clip> clip(const PlacedClip &placed, int64_t start, int64_t end) const
	{
		const Retainer<otio::ExternalReference> media(new otio::ExternalReference(
			mediaTarget(placed.mediaPath), sourceRange(placed, placed.mediaStart, placed.mediaEnd)));
		otio::AnyDictionary metadata;
		otio::AnyDictionary tandrel;
		if (placed.needsAttention)
			tandrel["needs_attention"] = true;
		// An ISO clip's frame health: frames its encoder skipped, of all.
		if (placed.frames != 0 || placed.skippedFrames != 0) {
			tandrel["frames"] = int64_t(placed.frames);
			tandrel["skipped_frames"] = int64_t(placed.skippedFrames);
		}
		if (!tandrel.empty())
			metadata["tandrel"] = tandrel;
		return Retainer<otio::Clip>(new otio::Clip(utf8(clipDisplayName(placed)), media,
							   sourceRange(placed, start, end), metadata));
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

} // namespace

bool otioTimelineAvailable()
{
	return true;
}

bool otioTimelineJson(const TakePlan &plan, const QString &name, QByteArray *json, QString *errorText)
{
	TimelineBuilder builder(plan);
	const Retainer<otio::Timeline> timeline = builder.build(name);
	otio::ErrorStatus status;
	const std::string text = timeline ? timeline->to_json_string(&status) : std::string();
	if (!timeline || otio::is_error(status)) {
		const QString detail = timeline ? QString::fromStdString(status.full_description) : builder.errorText();
		if (errorText)
			*errorText = moduleText("Timeline.BuildFailed").arg(detail);
		return false;
	}
	*json = QByteArray::fromStdString(text);
	return true;
}
