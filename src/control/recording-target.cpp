// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording-target.hpp"

#include "engine/clip-recording.hpp"

RecordingTarget::RecordingTarget() = default;
RecordingTarget::RecordingTarget(RecordingTarget &&) noexcept = default;
RecordingTarget &RecordingTarget::operator=(RecordingTarget &&) noexcept = default;

// The same order as stopping a target: the waiting reference first, then the clip.
RecordingTarget::~RecordingTarget()
{
	heldSource.release();
	life.release();
}
