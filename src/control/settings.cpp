// SPDX-License-Identifier: GPL-2.0-or-later
// Changes of the settings: the recording settings, which hold still while a
// run goes, and the view's own (previews, meters, card size), which do not.
#include "recording-controller.hpp"

#include "text/module-text.hpp"
#include "files/output-folder.hpp"

#include <QDir>

namespace {

// What a running run reads: these cannot change under it.
bool sameRecordingSettings(const PluginSettings &a, const PluginSettings &b)
{
	return a.folder == b.folder && a.pattern == b.pattern && a.follow == b.follow && a.timeline == b.timeline &&
	       a.audio == b.audio && a.encoder == b.encoder && a.fileType == b.fileType;
}

} // namespace

CommandResult RecordingController::applySettings(const PluginSettings &changed, SettingsChange how)
{
	if (how.needsLoadedCollection && !loaded)
		return CommandResult::refused(moduleText("Remote.NotLoaded"));
	if (!runState.isIdle())
		return CommandResult::refused(moduleText("Remote.SettingsLocked"));
	QString folderProblem;
	if (how.checkFolder && !checkOutputFolderUsable(QDir::fromNativeSeparators(changed.folder), &folderProblem))
		return CommandResult::refused(folderProblem);
	if (changed == currentSettings)
		return CommandResult::done();
	PluginSettings applied = changed;
	// Only the view's own settings come from its controls.
	applied.previews = currentSettings.previews;
	applied.meters = currentSettings.meters;
	applied.cardSize = currentSettings.cardSize;
	const bool recordingChanged = !sameRecordingSettings(applied, currentSettings);
	currentSettings = applied;
	Q_EMIT settingsChanged();
	if (recordingChanged)
		refreshNamingExamples();
	if (how.persist)
		saveWhenLoaded();
	pass();
	return CommandResult::done();
}

CommandResult RecordingController::applyViewSettings(bool previews, bool meters, int cardSize)
{
	if (currentSettings.previews == previews && currentSettings.meters == meters &&
	    currentSettings.cardSize == cardSize)
		return CommandResult::done();
	currentSettings.previews = previews;
	currentSettings.meters = meters;
	currentSettings.cardSize = cardSize;
	if (!meters)
		stopMeterTaps();
	Q_EMIT settingsChanged();
	saveWhenLoaded();
	return CommandResult::done();
}

void RecordingController::saveSettingsNow()
{
	saveWhenLoaded();
}

void RecordingController::saveWhenLoaded()
{
	if (loaded)
		host().requestSave();
}
