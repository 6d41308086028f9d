// SPDX-License-Identifier: GPL-2.0-or-later
// The dashboard's contents: targets added and taken off it, and a target's
// own naming pattern and recording options. Each change is saved with the
// scene collection and renames the examples.
#include "recording-controller.hpp"

#include "text/module-text.hpp"

#include <algorithm>

// Each reference names an item by its uuid, else by its exact name; a
// reference that names none is left in `unknown`.
QStringList RecordingController::itemsNamed(const DashboardItems &items, const QStringList &references,
					    QStringList *unknown) const
{
	QStringList uuids;
	for (const QString &reference : references) {
		auto item = std::find_if(items.cbegin(), items.cend(),
					 [&reference](const DashboardItem &known) { return known.uuid == reference; });
		if (item == items.cend())
			item = std::find_if(items.cbegin(), items.cend(), [&reference](const DashboardItem &known) {
				return known.name == reference;
			});
		if (item != items.cend())
			uuids.append(item->uuid);
		else
			unknown->append(reference);
	}
	return uuids;
}

CommandResult RecordingController::addTargets(const QStringList &references)
{
	if (!loaded)
		return CommandResult::refused(moduleText("Remote.NotLoaded"));
	refreshAvailableItems();
	QStringList unknown;
	const QStringList named = itemsNamed(offeredItems, references, &unknown);
	if (!unknown.isEmpty())
		return CommandResult::unknownTargets(
			moduleText("Remote.UnknownTargets").arg(unknown.join(QStringLiteral(", "))), unknown);
	const QSet<QString> uuids(named.cbegin(), named.cend());
	for (const DashboardItem &item : std::as_const(offeredItems)) {
		if (!uuids.contains(item.uuid))
			continue;
		selection.insert(item.uuid);
		if (!runState.isRecording())
			continue;
		RecordingTarget &target = targetRecords[item.uuid];
		copyItem(item, target);
		target.life.putBack();
		if (!target.life.clip())
			target.detail.clear();
	}
	if (runState.isIdle())
		showResult(QString());
	saveWhenLoaded();
	refreshNamingExamples();
	pass();
	return CommandResult::done();
}

CommandResult RecordingController::removeTargets(const QStringList &references)
{
	if (!loaded)
		return CommandResult::refused(moduleText("Remote.NotLoaded"));
	QStringList unknown;
	const QStringList uuids = itemsNamed(dashboardEntries(), references, &unknown);
	if (!unknown.isEmpty())
		return CommandResult::unknownTargets(
			moduleText("Remote.NotOnDashboard").arg(unknown.join(QStringLiteral(", "))), unknown);
	for (const QString &uuid : uuids)
		removeTarget(uuid);
	return CommandResult::done();
}

void RecordingController::removeTarget(const QString &uuid)
{
	const bool wasSelected = selection.remove(uuid);
	const auto found = targetRecords.find(uuid);
	RecordingTarget *target = found == targetRecords.end() ? nullptr : &found->second;
	if (!wasSelected && (!target || !target->life.needsAttention()))
		return;
	if (target && target->life.clip()) {
		stopTarget(*target, host().now());
	} else if (target) {
		target->heldSource.release();
		target->life.takeOff();
	}
	saveWhenLoaded();
	refreshNamingExamples();
	pass();
}

// A card's own settings are kept for the items OBS offers now.
std::optional<CommandResult> RecordingController::refuseCardChange(const QString &uuid) const
{
	if (!loaded)
		return CommandResult::refused(moduleText("Remote.NotLoaded"));
	const bool offered = std::any_of(offeredItems.cbegin(), offeredItems.cend(),
					 [&uuid](const DashboardItem &item) { return item.uuid == uuid; });
	if (!offered)
		return CommandResult::unknownTargets(moduleText("Remote.UnknownTargets").arg(uuid), {uuid});
	return std::nullopt;
}

// The clip that is running keeps its name; the override names the later ones.
CommandResult RecordingController::setNamingOverride(const QString &uuid, const QString &pattern)
{
	if (std::optional<CommandResult> refusal = refuseCardChange(uuid))
		return *refusal;
	const QString trimmed = pattern.trimmed();
	if (trimmed.isEmpty())
		overrides.remove(uuid);
	else
		overrides.insert(uuid, trimmed);
	saveWhenLoaded();
	refreshNamingExamples();
	publishDashboard();
	return CommandResult::done();
}

// Only what OBS offers carries a card's own settings: a remote names it as
// it names the targets it adds.
CommandResult RecordingController::findOfferedItem(const QString &reference, QString *uuid)
{
	if (!loaded)
		return CommandResult::refused(moduleText("Remote.NotLoaded"));
	refreshAvailableItems();
	QStringList unknown;
	const QStringList named = itemsNamed(offeredItems, {reference}, &unknown);
	if (named.isEmpty())
		return CommandResult::unknownTargets(moduleText("Remote.UnknownTargets").arg(reference), unknown);
	*uuid = named.front();
	return CommandResult::done();
}

// The clip that is running keeps what it started with; the options apply
// from the card's next clip.
CommandResult RecordingController::setTargetOptions(const QString &uuid, const TargetOptions &options)
{
	if (std::optional<CommandResult> refusal = refuseCardChange(uuid))
		return *refusal;
	// An encoder the card already had stays stored on a machine without it,
	// as the settings' own does, so that its other options can change.
	const std::optional<EncoderChoice> storedEncoder = cardOptions.value(uuid).encoder;
	if (options.encoder && options.encoder != storedEncoder && usableEncoder(*options.encoder) != *options.encoder)
		return CommandResult::refused(moduleText("Remote.NoVideoEncoder").arg(options.encoder->name()));
	if (options.videoBitrate != 0 &&
	    (options.videoBitrate < minVideoBitrate || options.videoBitrate > maxVideoBitrate))
		return CommandResult::refused(
			moduleText("Remote.BitrateRange").arg(minVideoBitrate).arg(maxVideoBitrate));
	if (options.audioTracks.size() > size_t(maxAudioTracks))
		return CommandResult::refused(moduleText("Remote.TooManyTracks").arg(maxAudioTracks));
	if (options.followsSettings())
		cardOptions.remove(uuid);
	else
		cardOptions.insert(uuid, options);
	saveWhenLoaded();
	publishDashboard();
	return CommandResult::done();
}
