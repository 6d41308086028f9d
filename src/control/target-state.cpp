// SPDX-License-Identifier: GPL-2.0-or-later
#include "target-state.hpp"

#include "engine/clip-recording.hpp"
#include "files/module-text.hpp"

namespace {

constexpr int64_t stallNs = 3'000'000'000;

TargetStatus withClip(const RecordingTarget &target, bool paused, int64_t now)
{
	const ClipRecording &clip = *target.clipRecording;
	if (target.stopping)
		return {TargetState::Finishing, target.status};
	if (paused)
		return {TargetState::Paused, target.status};
	const int64_t lastVideo = clip.lastVideoPacketAt();
	if (now - std::max(target.clipStartedAt, lastVideo) > stallNs)
		return {TargetState::NoNewVideo, moduleText("Target.NoNewVideo")};
	if (lastVideo != 0)
		return {TargetState::Recording, target.status};
	return {TargetState::Starting, target.status};
}

} // namespace

TargetStatus deriveTargetState(const RecordingTarget *target, bool selected, bool recording, bool paused, int64_t now)
{
	if (!target)
		return {TargetState::Selected, QString()};
	if (target->clipRecording)
		return withClip(*target, paused, now);
	if (target->attention)
		return {TargetState::NeedsAttention, target->status};
	if (recording && selected && target->restartPending)
		return {TargetState::Restarting, moduleText("Target.Restarting")};
	if (recording && selected && paused)
		return {TargetState::Paused, target->status};
	if (target->status.isEmpty())
		return {TargetState::Selected, QString()};
	if (target->saved)
		return {TargetState::Saved, target->status};
	if (recording && selected)
		return {TargetState::Waiting, target->status};
	return {TargetState::Stopped, target->status};
}
