// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Plays OBS's front-end for the controller and its dock in a unit test,
// where no front end is attached: it offers a fixed list of scenes and
// sources, says whether OBS's own recording runs and counts the saves the
// controller asks for. What it does not play is asked of libobs, as in the
// plug-in.
#include "control/recording-controller.hpp"
#include "control/recording-host.hpp"

#include <QByteArray>
#include <QSet>

#include <functional>

struct FakeHost : ObsRecordingHost {
	// In the host's order (scenes first, then by name), as ObsRecordingHost gives it.
	DashboardItems offered;
	// When set, asked for the offered items instead of `offered`.
	std::function<DashboardItems()> offers;
	bool obsRecording = false;
	int saves = 0;
	// OBS's program scene; empty asks libobs, which has none without a front end.
	QString programScene;
	// The video encoders OBS offers; libobs offers none without its start.
	std::vector<VideoEncoderOffer> encoders{{"obs_x264", QStringLiteral("x264"), "h264"}};
	// The encoders among them whose properties list no bitrate.
	QSet<QByteArray> withoutBitrate;

	std::vector<VideoEncoderOffer> videoEncoders() override { return encoders; }
	bool videoEncoderTakesBitrate(const QByteArray &id) override { return !withoutBitrate.contains(id); }
	DashboardItems listItems() override { return offers ? offers() : offered; }
	QString currentSceneName() override
	{
		return programScene.isEmpty() ? ObsRecordingHost::currentSceneName() : programScene;
	}
	bool recordingActive() override { return obsRecording; }
	void requestSave() override { saves++; }
};

// A controller on the fake host, loaded as after a scene collection's load.
// Declare it before the dock that views it, so that it outlives the dock.
struct FakeObs {
	FakeHost host;
	RecordingController controller{&host};

	FakeObs() { controller.setLoaded(true); }
	// Puts targets on the dashboard, as "+ Add" does.
	void select(const QStringList &uuids) { controller.addTargets(uuids); }
	// Changes the settings as the settings page does, between runs.
	void changeSettings(const std::function<void(PluginSettings &)> &change)
	{
		PluginSettings changed = controller.settings();
		change(changed);
		controller.applySettings(changed, SettingsChange::fromEditor());
	}
};

inline DashboardItem hostScene(const char *uuid, const char *name)
{
	return {QString::fromUtf8(uuid), QString::fromUtf8(name), QStringLiteral("Scene"), true};
}

inline DashboardItem hostSource(const char *uuid, const char *name, const char *typeLabel)
{
	return {QString::fromUtf8(uuid), QString::fromUtf8(name), QString::fromUtf8(typeLabel), false};
}
