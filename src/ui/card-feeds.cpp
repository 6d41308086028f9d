// SPDX-License-Identifier: GPL-2.0-or-later
// A card's live views: its preview thumbnail and its audio meter, fed by the
// dock's live-view tick while the card can be seen.
#include "recording-card.hpp"

#include "engine/clip-recording.hpp"
#include "engine/preview-capture.hpp"
#include "text/module-text.hpp"
#include "indicators/mixer-meter.hpp"

#include <obs.h>

#include <QImage>
#include <QLabel>

namespace {

constexpr int64_t feedRefreshNs = 500'000'000;
constexpr int silenceDb = -60;

// A new reference to the card's scene or source, or null when it is gone.
obs_source_t *findSource(const QString &uuid)
{
	return obs_get_source_by_uuid(uuid.toUtf8().constData());
}

QString audioStatusText(AudioMode audioMode, bool paused, int levelDb)
{
	if (audioMode == AudioMode::Silent)
		return moduleText("Card.Audio.Silent");
	if (paused)
		return moduleText("Card.Audio.Paused");
	if (levelDb == silenceDb)
		return moduleText("Card.Audio.NoSignal");
	return moduleText("Audio.Level").arg(levelDb);
}

} // namespace

void RecordingCard::updateCardPreview(ClipRecording *recording, bool live)
{
	if (!live) {
		stopPreviewFeed();
		return;
	}
	if (!previewCapture) {
		obs_source_t *source = findSource(itemUuid);
		if (!source)
			return;
		previewCapture = createPreviewCapture(source);
		obs_source_release(source);
		if (!previewCapture)
			return;
	}
	const QImage image = previewCapture->takePreviewFrame(recording ? clipCanvas(*recording) : nullptr);
	if (!image.isNull())
		showPreviewFrame(image);
}

void RecordingCard::updateCardAudio(ClipRecording *recording, AudioMode audioMode, bool live, bool paused, int channels,
				    double decayRate, const MeterStyle &meterStyle)
{
	if (!live) {
		stopAudioFeed();
		if (recording)
			setMeterTap(*recording, false);
		return;
	}
	const bool active = audioMode != AudioMode::Silent && !paused;
	// While a clip runs the meter shows what it records, through its tap.
	if (!recording && active) {
		if (!meterFeed || feedAudioMode != audioMode) {
			if (obs_source_t *source = findSource(itemUuid)) {
				meterFeed = createCardAudioFeed(source, audioMode);
				feedAudioMode = audioMode;
				feedRefreshDue = 0;
				obs_source_release(source);
			}
		}
	} else {
		meterFeed.reset();
	}
	const int64_t now = monotonicNow();
	if (meterFeed && now >= feedRefreshDue) {
		refreshCardAudioFeed(*meterFeed);
		feedRefreshDue = now + feedRefreshNs;
	}

	MeterLevels levels;
	if (recording) {
		setMeterTap(*recording, active);
		levels = takeLevels(recording->meterLevels);
	} else if (meterFeed) {
		levels = takeLevels(meterFeed->levels);
	}
	if (!active && meterActive)
		meter->resetLevels();
	meterActive = active;
	const int levelDb = meter->updateLevels(levels, channels, decayRate, meterStyle);
	audioStatus->setText(audioStatusText(audioMode, paused, levelDb));
}
