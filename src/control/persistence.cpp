// SPDX-License-Identifier: GPL-2.0-or-later
// The settings, the dashboard's selection and the naming overrides in the
// scene collection's save data, under "tandrel_v1" (saved-state.cpp).
#include "recording-controller.hpp"

#include "saved-state.hpp"

void RecordingController::saveTo(obs_data_t *saveData) const
{
	SavedCollectionState state;
	state.settings = settings;
	state.selectedUuids = selectedUuids;
	state.namingOverrides = namingOverrides;
	state.runFolders = runFolders;
	storeSavedState(saveData, state);
}

void RecordingController::loadFrom(obs_data_t *saveData)
{
	forgetCollectionState();
	const SavedCollectionState state = loadSavedState(saveData, defaultSettings());
	settings = state.settings;
	selectedUuids = state.selectedUuids;
	namingOverrides = state.namingOverrides;
	runFolders = state.runFolders;
}

void RecordingController::saveWhenLoaded()
{
	if (loaded)
		host().requestSave();
}

void RecordingController::forgetCollectionState()
{
	selectedUuids.clear();
	targets.clear();
	availableItems.clear();
	generation++;
	namingOverrides.clear();
	runCounter = 0;
	showResult(QString());
}
