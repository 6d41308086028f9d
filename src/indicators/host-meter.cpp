// SPDX-License-Identifier: GPL-2.0-or-later
#include "host-meter.hpp"

#include <obs-frontend-api.h>
#include <obs.h>
#include <util/config-file.h>

#include <QWidget>

// Looks up the meter widget, channel count and decay rate afresh on each call, giving null or a
// default where OBS has none.
QWidget *findHostMeter(QWidget *mainWindow)
{
	QWidget *mixer = mainWindow ? mainWindow->findChild<QWidget *>(QStringLiteral("mixerDock")) : nullptr;
	if (!mixer)
		return nullptr;
	const QList<QWidget *> widgets = mixer->findChildren<QWidget *>();
	for (QWidget *widget : widgets) {
		if (widget->inherits("VolumeMeter"))
			return widget;
	}
	return nullptr;
}

int mainAudioChannels()
{
	audio_t *audio = obs_get_audio();
	return audio ? int(audio_output_get_channels(audio)) : 2;
}

double profileMeterDecayRate()
{
	config_t *profile = obs_frontend_get_profile_config();
	// Without a profile the rate is 0.0, so a missing profile and a zero or negative setting end
	// at the same default.
	const double rate = profile ? config_get_double(profile, "Audio", "MeterDecayRate") : 0.0;
	return rate > 0.0 ? rate : defaultMeterDecayRate;
}
