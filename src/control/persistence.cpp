// SPDX-License-Identifier: GPL-2.0-or-later
// The settings, the dashboard's selection and the naming overrides in the
// scene collection's save data, under "tandrel_v1".
#include "frontend-callbacks.hpp"

#include "engine/owned-ref.hpp"
#include "ui/dock.hpp"

#include <obs.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>
#include <vector>

namespace {

constexpr const char *saveKey = "tandrel_v1";
constexpr int maxOverrideLength = 256;

QString readString(obs_data_t *data, const char *key)
{
	return QString::fromUtf8(obs_data_get_string(data, key));
}

int readClamped(obs_data_t *data, const char *key, int low, int high)
{
	return int(std::clamp<long long>(obs_data_get_int(data, key), low, high));
}

void setString(obs_data_t *data, const char *key, const QString &value)
{
	obs_data_set_string(data, key, value.toUtf8().constData());
}

template <typename Visit> void forEachElement(obs_data_t *data, const char *key, Visit visit)
{
	OwnedDataArray array(obs_data_get_array(data, key));
	const size_t count = obs_data_array_count(array.get());
	for (size_t i = 0; i < count; i++) {
		OwnedData element(obs_data_array_item(array.get(), i));
		visit(element.get());
	}
}

} // namespace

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
	OwnedData state(obs_data_create());
	obs_data_t *out = state.get();
	setString(out, "folder", settings.folder->text().trimmed());
	setString(out, "pattern", settings.pattern->text());
	obs_data_set_bool(out, "follow", settings.follow->isChecked());
	obs_data_set_bool(out, "preview_video", settings.previews->isChecked());
	obs_data_set_bool(out, "preview_audio", settings.meters->isChecked());
	obs_data_set_int(out, "dashboard_size", settings.cardSize->currentIndex());
	obs_data_set_int(out, "audio", settings.audio->currentIndex());
	obs_data_set_int(out, "encoder", encoderChoice);
	obs_data_set_int(out, "file_type", settings.fileType->currentIndex());
	obs_data_set_bool(out, "recording_defaults_101", true);

	OwnedDataArray selected(obs_data_array_create());
	for (const QString &uuid : selectedUuids) {
		OwnedData element(obs_data_create());
		setString(element.get(), "uuid", uuid);
		obs_data_array_push_back(selected.get(), element.get());
	}
	obs_data_set_array(out, "selected", selected.get());

	OwnedDataArray names(obs_data_array_create());
	for (auto it = namingOverrides.cbegin(); it != namingOverrides.cend(); ++it) {
		OwnedData element(obs_data_create());
		setString(element.get(), "uuid", it.key());
		setString(element.get(), "pattern", it.value());
		obs_data_array_push_back(names.get(), element.get());
	}
	obs_data_set_array(out, "names", names.get());
	saveRunFolders(out);

	obs_data_set_obj(saveData, saveKey, out);
}

void Dock::loadFrom(obs_data_t *saveData)
{
	// Applying loaded values must neither request a save nor re-apply card settings.
	std::vector<QSignalBlocker> quiet;
	for (QObject *control : std::initializer_list<QObject *>{settings.audio, settings.follow, settings.fileType,
								 settings.previews, settings.meters, settings.cardSize})
		quiet.emplace_back(control);

	forgetCollectionState();

	obs_data_t *stored = obs_data_get_obj(saveData, saveKey);
	OwnedData state(stored ? stored : obs_data_create());
	loadSettings(state.get());
	loadSelection(state.get());
	loadRunFolders(state.get());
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

void Dock::loadSettings(obs_data_t *state)
{
	obs_data_set_default_string(state, "folder", defaultOutputFolder().toUtf8().constData());
	obs_data_set_default_string(state, "pattern", defaultNamingPattern().toUtf8().constData());
	obs_data_set_default_bool(state, "follow", true);
	obs_data_set_default_bool(state, "preview_video", true);
	obs_data_set_default_bool(state, "preview_audio", true);

	settings.previews->setChecked(obs_data_get_bool(state, "preview_video"));
	settings.meters->setChecked(obs_data_get_bool(state, "preview_audio"));
	settings.cardSize->setCurrentIndex(readClamped(state, "dashboard_size", 0, 2));
	settings.folder->setText(QDir::toNativeSeparators(readString(state, "folder")));
	settings.pattern->setText(readString(state, "pattern"));
	settings.follow->setChecked(obs_data_get_bool(state, "follow"));
	settings.audio->setCurrentIndex(readClamped(state, "audio", 0, 2));

	obs_data_set_default_int(state, "encoder", 3);
	obs_data_set_default_int(state, "file_type", 10);
	encoderChoice = readClamped(state, "encoder", 0, 3);
	int fileType = readClamped(state, "file_type", 0, 10);
	// Before this marker existed, 0 meant "not chosen" for both.
	if (!obs_data_get_bool(state, "recording_defaults_101")) {
		if (encoderChoice == 0)
			encoderChoice = 3;
		if (fileType == 0)
			fileType = 10;
	}
	refreshEncoderChoices();
	settings.fileType->setCurrentIndex(fileType);
}

void Dock::loadSelection(obs_data_t *state)
{
	forEachElement(state, "selected", [this](obs_data_t *element) {
		const QString uuid = readString(element, "uuid");
		if (!uuid.isEmpty())
			selectedUuids.insert(uuid);
	});
	forEachElement(state, "names", [this](obs_data_t *element) {
		const QString uuid = readString(element, "uuid");
		const QString pattern = readString(element, "pattern").trimmed().left(maxOverrideLength);
		if (!uuid.isEmpty() && !pattern.isEmpty())
			namingOverrides.insert(uuid, pattern);
	});
}
