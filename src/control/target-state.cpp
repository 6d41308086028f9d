// SPDX-License-Identifier: GPL-2.0-or-later
#include "target-state.hpp"

#include "engine/clip-recording.hpp"

namespace {

constexpr int64_t stallNs = 3'000'000'000;

QString firstLine(const QString &text)
{
	const qsizetype end = text.indexOf(QLatin1Char('\n'));
	return end < 0 ? text : text.left(end);
}

TargetState withClip(const RecordingTarget &target, bool paused, int64_t now)
{
	const ClipRecording &clip = *target.clipRecording;
	if (target.stopping)
		return {QStringLiteral("Finishing"), target.status};
	if (paused)
		return {QStringLiteral("Paused"), target.status};
	const int64_t lastVideo = clip.lastVideoPacketAt();
	if (now - std::max(target.clipStartedAt, lastVideo) > stallNs)
		return {QStringLiteral("No new video"),
			QStringLiteral("No encoded video has arrived in the last 3 seconds.")};
	if (lastVideo != 0)
		return {QStringLiteral("Recording"), target.status};
	return {QStringLiteral("Starting"), target.status};
}

} // namespace

TargetState deriveTargetState(const RecordingTarget *target, bool selected, bool recording, bool paused, int64_t now)
{
	if (!target)
		return {QStringLiteral("Selected"), QString()};
	if (target->clipRecording)
		return withClip(*target, paused, now);
	if (target->attention)
		return {QStringLiteral("Needs attention"), target->status};
	if (recording && selected && target->restartPending)
		return {QStringLiteral("Restarting"), QStringLiteral("Waiting for the new resolution to settle")};
	if (recording && selected && paused)
		return {QStringLiteral("Paused"), target->status};
	if (target->status.isEmpty())
		return {QStringLiteral("Selected"), QString()};
	if (firstLine(target->status) == QStringLiteral("Saved"))
		return {QStringLiteral("Saved"), target->status};
	if (recording && selected)
		return {QStringLiteral("Waiting"), target->status};
	return {QStringLiteral("Stopped"), target->status};
}
