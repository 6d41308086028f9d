// SPDX-License-Identifier: GPL-2.0-or-later
#include "target-state.hpp"

#include "engine/clip-recording.hpp"
#include "text/module-text.hpp"

namespace {

constexpr int64_t stallNs = 3'000'000'000;

ShownState withClip(const RecordingTarget &target, bool paused, int64_t now)
{
	const ClipLife &life = target.life;
	if (life.isStopping())
		return {TargetState::Finishing, target.detail};
	// Tested before the stall check, so a pause longer than stallNs still shows as Paused.
	if (paused)
		return {TargetState::Paused, target.detail};
	const int64_t lastVideo = life.clip()->lastVideoPacketAt();
	// Counting from the later of clip start and last packet gives a clip without video the same
	// grace: started at 10 s with no packet, it is Starting at 13 s and NoNewVideo just after.
	if (now - std::max(life.clipStartedAt(), lastVideo) > stallNs)
		return {TargetState::NoNewVideo, moduleText("Target.NoNewVideo")};
	if (lastVideo != 0)
		return {TargetState::Recording, target.detail};
	return {TargetState::Starting, target.detail};
}

} // namespace

ShownState deriveTargetState(const RecordingTarget *target, bool selected, bool recording, bool paused, int64_t now)
{
	if (!target)
		return {TargetState::Selected, QString()};
	const ClipLife &life = target->life;
	if (life.isRecording() || life.isStopping())
		return withClip(*target, paused, now);
	if (life.needsAttention())
		return {TargetState::NeedsAttention, target->detail};
	if (recording && selected && life.restartPending())
		return {TargetState::Restarting, moduleText("Target.Restarting")};
	// Stands before the idle and saved checks, so a selected target with no clip running shows
	// Paused even when its life is saved.
	if (recording && selected && paused)
		return {TargetState::Paused, target->detail};
	if (life.isIdle())
		return {TargetState::Selected, QString()};
	if (life.isSaved())
		return {TargetState::Saved, target->detail};
	if (recording && selected)
		return {TargetState::Waiting, target->detail};
	// Left for a record neither idle nor saved when no run is recording or the target is
	// deselected.
	return {TargetState::Stopped, target->detail};
}
