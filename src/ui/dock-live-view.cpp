// SPDX-License-Identifier: GPL-2.0-or-later
// The dock's 40 ms live-view tick: thumbnails and audio meters for the cards
// the user can see, and nothing for the ones out of view.
#include "dock.hpp"

#include "engine/clip-recording.hpp"
#include "indicators/host-meter.hpp"
#include "recording-card.hpp"

#include <obs.h>

#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>

namespace {

constexpr int64_t previewIntervalNs = 115'000'000;
constexpr int64_t styleIntervalNs = 1'000'000'000;

} // namespace

void Dock::liveViewTick()
{
	// Without libobs (the dock's own tests) there is no source to show and no
	// audio output to read: libobs's lookups would read its missing core.
	if (!obs_initialized() || !control.isLoaded() || !isVisible() || window()->isMinimized()) {
		stopLiveFeeds();
		return;
	}
	const bool previews = settings.previews->isChecked();
	const bool meters = settings.meters->isChecked();
	// A page over the dashboard: the cards keep what they show.
	if (openedPage || (!previews && !meters))
		return;
	const int64_t now = monotonicNow();
	const bool previewsDue = previews && now >= nextPreviewTime;
	if (previewsDue)
		nextPreviewTime = now + previewIntervalNs;
	if (!previewsDue && !meters)
		return;
	if (meters && now >= nextStyleTime) {
		if (!hostMeter)
			hostMeter = findHostMeter(hostMainWindow());
		meterStyle = readMeterStyle(hostMeter, this);
		nextStyleTime = now + styleIntervalNs;
	}

	const auto audioMode = static_cast<AudioMode>(settings.audio->currentIndex());
	const int channels = meters ? mainAudioChannels() : 2;
	const double decayRate = meters ? profileMeterDecayRate() : defaultMeterDecayRate;
	const QRect viewport = dashboardScroll->viewport()->rect();
	for (const DashboardItem &entry : std::as_const(dashboardItems)) {
		RecordingCard *card = cards.value(entry.uuid);
		if (!card)
			continue;
		const QRect shown(card->mapTo(dashboardScroll->viewport(), QPoint()), card->size());
		const RecordingTarget *target = control.target(entry.uuid);
		ClipRecording *clip = target ? target->life.clip() : nullptr;
		const bool live = control.selectedUuids().contains(entry.uuid) && shown.intersects(viewport) &&
				  (!target || !target->life.isStopping());
		if (previewsDue)
			card->updateCardPreview(clip, live);
		if (meters)
			card->updateCardAudio(clip, audioMode, live, control.run().isPaused(), channels, decayRate,
					      meterStyle);
	}
}
