// SPDX-License-Identifier: GPL-2.0-or-later
// The requests of control surfaces and scripts: each checks its fields,
// calls one of the controller's commands and renders the outcome.
#include "remote-control.hpp"

#include "control/recording-controller.hpp"
#include "control/recording-host.hpp"
#include "files/file-types.hpp"
#include "text/module-text.hpp"
#include "remote-ids.hpp"
#include "request-fields.hpp"

#include <obs.hpp>

#include <QDir>

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace {

void succeed(obs_data_t *response)
{
	obs_data_set_bool(response, "ok", true);
}

// A refusal that names the targets that matched nothing, one by one.
void refuseWith(obs_data_t *response, const CommandResult &outcome)
{
	RemoteRequests::refuse(response, outcome.reason());
	if (outcome.unknown().isEmpty())
		return;
	OBSDataArrayAutoRelease list = obs_data_array_create();
	for (const QString &reference : outcome.unknown()) {
		OBSDataAutoRelease entry = obs_data_create();
		setText(entry, "target", reference);
		obs_data_array_push_back(list, entry);
	}
	obs_data_set_array(response, "unknown", list);
}

// "match_obs", or an encoder OBS offers for recording on this machine.
bool isOfferedEncoder(RecordingHost &host, const EncoderChoice &choice)
{
	if (choice.followsObs())
		return true;
	const std::vector<VideoEncoderOffer> offers = host.videoEncoders();
	return std::any_of(offers.begin(), offers.end(),
			   [&choice](const VideoEncoderOffer &offer) { return offer.id == choice.encoderId(); });
}

// A card's own options as GetTargetOptions answers them: only the parts
// the card sets.
void writeTargetOptions(obs_data_t *response, const TargetOptions &options)
{
	OBSDataAutoRelease written = obs_data_create();
	if (options.encoder)
		setText(written, "videoEncoder", options.encoder->name());
	if (options.videoBitrate > 0)
		obs_data_set_int(written, "videoBitrate", options.videoBitrate);
	if (!options.audioTracks.empty()) {
		std::vector<OBSDataAutoRelease> tracks;
		for (const AudioTrackChoice &track : options.audioTracks) {
			OBSDataAutoRelease entry = obs_data_create();
			setText(entry, "audio", track.name());
			tracks.push_back(std::move(entry));
		}
		setArray(written, "audioTracks", tracks);
	}
	obs_data_set_obj(response, "options", written);
}

// The parts of a card's options a request gives, each checked for its type;
// a part not given stays as the card has it. "default", a bitrate of 0 and
// no tracks go back to the settings for their part.
struct OptionsChange {
	std::optional<std::optional<EncoderChoice>> encoder;
	std::optional<int> videoBitrate;
	std::optional<std::vector<AudioTrackChoice>> audioTracks;

	static OptionsChange read(RequestFields &fields)
	{
		fields.allowOnly({"videoEncoder", "videoBitrate", "audioTracks"});
		OptionsChange change;
		if (fields.has("videoEncoder")) {
			if (const std::optional<QString> id = fields.text("videoEncoder"))
				change.encoder = *id == QLatin1String(followSettings) ? std::optional<EncoderChoice>()
										      : EncoderChoice::fromName(*id);
		}
		if (fields.has("videoBitrate"))
			change.videoBitrate = fields.wholeNumber("videoBitrate");
		if (fields.has("audioTracks")) {
			const std::optional<std::vector<int>> chosen =
				fields.choiceList("audioTracks", "audio", trackIds.data(), trackIds.size());
			if (chosen) {
				change.audioTracks.emplace();
				for (const int index : *chosen)
					change.audioTracks->push_back(trackFromIndex(index));
			}
		}
		return change;
	}

	TargetOptions appliedTo(TargetOptions options) const
	{
		if (encoder)
			options.encoder = *encoder;
		if (videoBitrate)
			options.videoBitrate = *videoBitrate;
		if (audioTracks)
			options.audioTracks = *audioTracks;
		return options;
	}

	static constexpr const char *followSettings = "default";
};

} // namespace

const char *const RemoteRequests::types[] = {"GetStatus",        "StartIso",        "StopIso",     "AddTargets",
					     "RemoveTargets",    "GetSettings",     "SetSettings", "AddMarker",
					     "GetTargetOptions", "SetTargetOptions"};
const size_t RemoteRequests::typeCount = std::size(RemoteRequests::types);

void RemoteRequests::refuse(obs_data_t *response, const QString &error)
{
	obs_data_set_bool(response, "ok", false);
	setText(response, "error", error);
}

void RemoteRequests::answer(const QString &type, obs_data_t *request, obs_data_t *response)
{
	using Handler = void (RemoteRequests::*)(obs_data_t *, obs_data_t *);
	static const std::array<Handler, 10> handlers = {
		&RemoteRequests::getStatus,       &RemoteRequests::startIso,      &RemoteRequests::stopIso,
		&RemoteRequests::addTargets,      &RemoteRequests::removeTargets, &RemoteRequests::getSettings,
		&RemoteRequests::setSettings,     &RemoteRequests::addMarker,     &RemoteRequests::getTargetOptions,
		&RemoteRequests::setTargetOptions};
	static_assert(handlers.size() == std::size(types));
	for (size_t i = 0; i < handlers.size(); i++) {
		if (type == QLatin1String(types[i])) {
			(this->*handlers[i])(request, response);
			return;
		}
	}
	refuse(response, moduleText("Remote.UnknownRequest").arg(type));
}

// GetStatus, {}: the run and one entry per dashboard card, as the dock shows them.
void RemoteRequests::getStatus(obs_data_t *request, obs_data_t *response)
{
	RequestFields fields(request);
	fields.allowOnly({});
	if (fields.failed())
		return refuse(response, fields.error());
	succeed(response);
	writeStatus(response);
}

void RemoteRequests::writeStatus(obs_data_t *response) const
{
	const DashboardSnapshot shown = control.snapshot();
	std::vector<OBSDataAutoRelease> entries;
	for (const CardView &card : shown.cards) {
		OBSDataAutoRelease entry = obs_data_create();
		setText(entry, "uuid", card.item.uuid);
		setText(entry, "name", card.item.name);
		obs_data_set_bool(entry, "isScene", card.item.isScene);
		obs_data_set_string(entry, "state", stateId(card.state));
		setText(entry, "fileName", card.fileName);
		obs_data_set_int(entry, "elapsedSeconds", card.elapsedSeconds);
		setText(entry, "status", card.detail.trimmed());
		entries.push_back(std::move(entry));
	}
	const RunView &run = shown.run;
	OBSDataAutoRelease runData = obs_data_create();
	obs_data_set_string(runData, "state", runId(run.phase, run.paused));
	obs_data_set_bool(runData, "tiedToObs", run.tiedToObs);
	obs_data_set_int(runData, "number", run.number);
	obs_data_set_int(runData, "selected", run.selected);
	obs_data_set_int(runData, "recording", run.recording);
	obs_data_set_int(runData, "attention", run.attention + run.noNewVideo);
	obs_data_set_obj(response, "run", runData);
	setArray(response, "targets", entries);
}

// StartIso, {"mode": "iso"} (the default) or {"mode": "both"}: the dock's
// "Start ISO only" and "Start both", which it offers only while OBS's own
// recording is off. Answers with the status.
void RemoteRequests::startIso(obs_data_t *request, obs_data_t *response)
{
	RequestFields fields(request);
	fields.allowOnly({"mode"});
	static const std::array<const char *, 2> modes = {"iso", "both"};
	const std::optional<int> mode = fields.has("mode") ? fields.choice("mode", modes.data(), modes.size()) : 0;
	if (fields.failed())
		return refuse(response, fields.error());
	const CommandResult outcome = control.start(*mode == 1 ? StartMode::WithObs : StartMode::IsoOnly);
	if (!outcome)
		return refuseWith(response, outcome);
	blog(LOG_INFO, "[Tandrel] Run %d started by a remote request", control.runNumber());
	succeed(response);
	writeStatus(response);
}

// StopIso, {}: the dock's "Stop ISO recordings". Answers with the status,
// the run now finishing.
void RemoteRequests::stopIso(obs_data_t *request, obs_data_t *response)
{
	RequestFields fields(request);
	fields.allowOnly({});
	if (fields.failed())
		return refuse(response, fields.error());
	const CommandResult outcome = control.stop();
	if (!outcome)
		return refuseWith(response, outcome);
	blog(LOG_INFO, "[Tandrel] Run %d stopped by a remote request", control.runNumber());
	succeed(response);
	writeStatus(response);
}

// AddTargets, {"targets": [{"name": …} or {"uuid": …}, …]}: the dock's
// "+ Add". Targets are named by uuid or by their exact name, never by a
// near match: a misspelt name is listed back in `unknown`, and nothing of
// the request is done. Answers with the status.
void RemoteRequests::addTargets(obs_data_t *request, obs_data_t *response)
{
	RequestFields fields(request);
	fields.allowOnly({"targets"});
	const std::optional<QStringList> references = fields.targetList("targets");
	if (fields.failed())
		return refuse(response, fields.error());
	const CommandResult outcome = control.addTargets(*references);
	if (!outcome)
		return refuseWith(response, outcome);
	succeed(response);
	writeStatus(response);
}

// RemoveTargets, {"targets": […]}: a card's remove button. Only what the
// dashboard shows can be taken off it; a clip still recording is stopped
// and saved. Answers with the status.
void RemoteRequests::removeTargets(obs_data_t *request, obs_data_t *response)
{
	RequestFields fields(request);
	fields.allowOnly({"targets"});
	const std::optional<QStringList> references = fields.targetList("targets");
	if (fields.failed())
		return refuse(response, fields.error());
	const CommandResult outcome = control.removeTargets(*references);
	if (!outcome)
		return refuseWith(response, outcome);
	succeed(response);
	writeStatus(response);
}

// GetSettings, {}: the settings now in force.
void RemoteRequests::getSettings(obs_data_t *request, obs_data_t *response)
{
	RequestFields fields(request);
	fields.allowOnly({});
	if (fields.failed())
		return refuse(response, fields.error());
	const PluginSettings &settings = control.settings();
	succeed(response);
	setText(response, "pattern", settings.pattern);
	obs_data_set_string(response, "fileType", fileTypeId(settings.fileType));
	obs_data_set_string(response, "audio", audioId(settings.audio));
	setText(response, "videoEncoder", settings.encoder.name());
	obs_data_set_bool(response, "follow", settings.follow);
	setText(response, "folder", QDir::toNativeSeparators(settings.folder));
}

// SetSettings, with any of `pattern`, `fileType`, `audio`, `videoEncoder`,
// `follow` and `folder`: every field is checked before any is taken, and a
// new output folder must pass the check a start makes, with the same texts.
// The video encoder is "match_obs" or an encoder OBS offers here. Refused
// during a run and while it finishes. Answers with the settings now in force.
void RemoteRequests::setSettings(obs_data_t *request, obs_data_t *response)
{
	RequestFields fields(request);
	fields.allowOnly({"pattern", "fileType", "audio", "videoEncoder", "follow", "folder"});
	PluginSettings changed = control.settings();
	if (fields.has("pattern"))
		changed.pattern = fields.text("pattern").value_or(changed.pattern);
	if (fields.has("fileType")) {
		const auto &ids = fileTypeIdList();
		if (const std::optional<int> chosen = fields.choice("fileType", ids.data(), ids.size()))
			changed.fileType =
				fileTypeFromId(QString::fromLatin1(ids[size_t(*chosen)])).value_or(changed.fileType);
	}
	if (fields.has("audio"))
		changed.audio = AudioMode(fields.choice("audio", audioIds.data(), audioIds.size()).value_or(0));
	if (fields.has("videoEncoder"))
		changed.encoder = EncoderChoice::fromName(fields.text("videoEncoder").value_or(changed.encoder.name()));
	if (fields.has("follow"))
		changed.follow = fields.flag("follow").value_or(changed.follow);
	if (fields.has("folder"))
		changed.folder = fields.text("folder").value_or(changed.folder).trimmed();
	if (fields.failed())
		return refuse(response, fields.error());
	if (fields.has("videoEncoder") && !isOfferedEncoder(control.host(), changed.encoder))
		return refuse(response, moduleText("Remote.NoVideoEncoder").arg(changed.encoder.name()));
	SettingsChange how;
	how.checkFolder = fields.has("folder");
	const CommandResult outcome = control.applySettings(changed, how);
	if (!outcome)
		return refuseWith(response, outcome);
	getSettings(nullptr, response);
}

// AddMarker, {"name": …} (optional): the dock's "Add marker". Answers with
// the marker: its name, its time-of-day timecode and its seconds into the
// take.
void RemoteRequests::addMarker(obs_data_t *request, obs_data_t *response)
{
	RequestFields fields(request);
	fields.allowOnly({"name"});
	const QString name = fields.has("name") ? fields.text("name").value_or(QString()) : QString();
	if (fields.failed())
		return refuse(response, fields.error());
	RunMarker added;
	const CommandResult outcome = control.addMarker(name, &added);
	if (!outcome)
		return refuseWith(response, outcome);
	succeed(response);
	OBSDataAutoRelease marker = markerEntry(added);
	obs_data_set_obj(response, "marker", marker);
}

// GetTargetOptions, {"target": {"name": …} or {"uuid": …}}: what the card
// of a scene or source OBS offers sets for itself, `{}` when it follows the
// settings in every part. A target that matches nothing is listed back in
// `unknown`, as AddTargets does.
void RemoteRequests::getTargetOptions(obs_data_t *request, obs_data_t *response)
{
	RequestFields fields(request);
	fields.allowOnly({"target"});
	const std::optional<QString> reference = fields.target("target");
	if (fields.failed())
		return refuse(response, fields.error());
	QString uuid;
	const CommandResult found = control.findOfferedItem(*reference, &uuid);
	if (!found)
		return refuseWith(response, found);
	succeed(response);
	writeTargetOptions(response, control.targetOptions().value(uuid));
}

// SetTargetOptions, {"target": {…}, "options": {…}} with any of
// `videoEncoder`, `videoBitrate` and `audioTracks`: the parts given replace
// the card's own, the others stay. Checked whole before anything is taken,
// with the controller's texts for an encoder OBS does not offer, a bitrate
// out of range and too many tracks; taken during a run too, from the card's
// next clip on. Answers with the card's options now in force.
void RemoteRequests::setTargetOptions(obs_data_t *request, obs_data_t *response)
{
	RequestFields fields(request);
	fields.allowOnly({"target", "options"});
	const std::optional<QString> reference = fields.target("target");
	OBSDataAutoRelease given = fields.object("options");
	RequestFields optionFields(given);
	const OptionsChange change = OptionsChange::read(optionFields);
	fields.adopt(optionFields);
	if (fields.failed())
		return refuse(response, fields.error());
	QString uuid;
	const CommandResult found = control.findOfferedItem(*reference, &uuid);
	if (!found)
		return refuseWith(response, found);
	const CommandResult outcome =
		control.setTargetOptions(uuid, change.appliedTo(control.targetOptions().value(uuid)));
	if (!outcome)
		return refuseWith(response, outcome);
	succeed(response);
	writeTargetOptions(response, control.targetOptions().value(uuid));
}
