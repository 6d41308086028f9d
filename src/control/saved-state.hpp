// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "plugin-settings.hpp"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

struct obs_data;
typedef struct obs_data obs_data_t;

// What a scene collection keeps of Tandrel, under "tandrel_v1" in its save
// data. The keys, their types and their meanings are a stored format: later
// versions may add keys, never change these.
struct SavedCollectionState {
	PluginSettings settings;
	QSet<QString> selectedUuids;
	// Target uuid to its own naming pattern.
	QHash<QString, QString> namingOverrides;
	// Target uuid to what its card sets for itself; none follows the settings.
	QHash<QString, TargetOptions> targetOptions;
	// The output folders of the last runs, newest first.
	QStringList runFolders;

	bool operator==(const SavedCollectionState &other) const
	{
		return settings == other.settings && selectedUuids == other.selectedUuids &&
		       namingOverrides == other.namingOverrides && targetOptions == other.targetOptions &&
		       runFolders == other.runFolders;
	}
};

// Longest naming override kept; longer ones are cut.
constexpr qsizetype maxNamingOverrideLength = 256;
// How many earlier output folders are remembered for recovery.
constexpr qsizetype maxRunFolders = 8;

// Reads the collection's state from its save data. The save data comes from
// a file anyone can edit: a key that is missing or of the wrong type gives
// the value in `defaults`, numbers are clamped to their ranges, and
// selections, overrides and folders that cannot be used are left out.
SavedCollectionState loadSavedState(obs_data_t *saveData, const PluginSettings &defaults);

// Writes the state into the collection's save data, replacing what was there.
void storeSavedState(obs_data_t *saveData, const SavedCollectionState &state);
