// SPDX-License-Identifier: GPL-2.0-or-later
// The settings, the dashboard's selection, the naming overrides and the
// cards' own recording options in the scene collection's save data, under
// "tandrel_v1" (saved-state.cpp).
#include "recording-controller.hpp"

#include "saved-state.hpp"

void RecordingController::saveTo(obs_data_t *saveData) const
{
	SavedCollectionState state;
	state.settings = currentSettings;
	state.selectedUuids = selection;
	state.namingOverrides = overrides;
	state.targetOptions = cardOptions;
	state.runFolders = recentRunFolders;
	storeSavedState(saveData, state);
}

void RecordingController::loadFrom(obs_data_t *saveData)
{
	forgetCollectionState();
	const SavedCollectionState state = loadSavedState(saveData, defaultSettings());
	currentSettings = state.settings;
	selection = state.selectedUuids;
	overrides = state.namingOverrides;
	cardOptions = state.targetOptions;
	recentRunFolders = state.runFolders;
	Q_EMIT collectionLoaded();
	Q_EMIT settingsChanged();
	refreshNamingExamples();
}

void RecordingController::forgetCollectionState()
{
	selection.clear();
	targetRecords.clear();
	offeredItems.clear();
	loadGeneration++;
	overrides.clear();
	cardOptions.clear();
	runCounter = 0;
	showResult(QString());
}
