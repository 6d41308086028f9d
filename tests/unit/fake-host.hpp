// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Plays OBS for a dock in a unit test, where no front end is attached: it
// offers a fixed list of scenes and sources, says whether OBS's own
// recording runs and counts the saves the dock asks for.
#include "ui/dock.hpp"

struct FakeHost {
	// In the host's order (scenes first, then by name), as listAvailableItems gives it.
	DashboardItems offered;
	bool obsRecording = false;
	int saves = 0;

	// Hands the dock to this host and makes it usable, as a loaded scene
	// collection does. Declare the host before the dock, so it outlives it.
	void attach(Dock &dock)
	{
		dock.listHostItems = [this]() {
			return offered;
		};
		dock.hostRecordingActive = [this]() {
			return obsRecording;
		};
		dock.requestHostSave = [this]() {
			saves++;
		};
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
