// SPDX-License-Identifier: GPL-2.0-or-later
// The settings, the dashboard's selection and the naming overrides in the
// scene collection's save data, under "tandrel_v1" (saved-state.cpp).
#include "frontend-callbacks.hpp"

#include "saved-state.hpp"
#include "ui/dock.hpp"

void onSave(obs_data_t *saveData, bool saving, void *dock)
{
	auto *owner = static_cast<Dock *>(dock);
	if (saving)
		owner->saveTo(saveData);
	else
		owner->loadFrom(saveData);
}

void Dock::saveTo(obs_data_t *saveData) const
{
	SavedCollectionState state;
	state.settings = currentSettings();
	state.selectedUuids = selectedUuids;
	state.namingOverrides = namingOverrides;
	state.runFolders = runFolders;
	storeSavedState(saveData, state);
}

void Dock::loadFrom(obs_data_t *saveData)
{
	forgetCollectionState();
	const SavedCollectionState state = loadSavedState(saveData, defaultSettings());
	applySettings(state.settings);
	selectedUuids = state.selectedUuids;
	namingOverrides = state.namingOverrides;
	runFolders = state.runFolders;
}

void Dock::forgetCollectionState()
{
	selectedUuids.clear();
	targets.clear();
	availableItems.clear();
	generation++;
	closePage();
	syncDashboard();
	namingOverrides.clear();
	runCounter = 0;
	resultText.clear();
}
