// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Plays OBS's front-end for a dock in a unit test, where no front end is
// attached: it offers a fixed list of scenes and sources, says whether OBS's
// own recording runs and counts the saves the controller asks for. What it
// does not play is asked of libobs, as in the plug-in.
#include "control/recording-host.hpp"
#include "ui/dock.hpp"

#include <functional>

struct FakeHost : ObsRecordingHost {
	// In the host's order (scenes first, then by name), as listAvailableItems gives it.
	DashboardItems offered;
	// When set, asked for the offered items instead of `offered`.
	std::function<DashboardItems()> offers;
	bool obsRecording = false;
	int saves = 0;

	DashboardItems listItems() override { return offers ? offers() : offered; }
	bool recordingActive() override { return obsRecording; }
	void requestSave() override { saves++; }

	// Plays the host for the dock's controller. Declare the host before the
	// dock, so it outlives it.
	void play(Dock &dock) { dock.controller().useHost(*this); }
	// The same, and makes the dock usable, as a loaded scene collection does.
	void attach(Dock &dock)
	{
		play(dock);
		dock.setLoaded(true);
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
