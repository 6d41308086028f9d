// SPDX-License-Identifier: GPL-2.0-or-later
// Once a scene collection has loaded: the takes an OBS that ended before its
// clips did left in the collection's output folders are saved off the
// user-interface thread and reported on it. The folders are the one set now
// and those of the last runs, which the collection's save data remembers.
#include "ui/dock.hpp"

#include "engine/owned-ref.hpp"
#include "files/take-recovery.hpp"

#include <obs.h>

#include <QDir>
#include <QLineEdit>

namespace {

constexpr const char *runFoldersKey = "run_folders";
constexpr qsizetype maxRunFolders = 8;

} // namespace

void Dock::recoverUnfinishedTakes()
{
	QStringList folders = runFolders;
	folders.prepend(QDir::fromNativeSeparators(settings.folder->text().trimmed()));
	new TakeRecoveryTask(
		folders,
		[this](const TakeRecoveryReport &report) {
			logTakeRecovery(report);
			const QString status = takeRecoveryStatus(report);
			// A run begun meanwhile has a status line of its own; the
			// log still names every take.
			if (status.isEmpty() || recording || finishing)
				return;
			resultText = status;
			refreshDashboard();
		},
		this);
}

void Dock::rememberRunFolder()
{
	if (outputFolder.isEmpty() || QDir::isRelativePath(outputFolder))
		return;
	runFolders.removeAll(outputFolder);
	runFolders.prepend(outputFolder);
	runFolders = runFolders.mid(0, maxRunFolders);
}

void Dock::saveRunFolders(obs_data_t *state) const
{
	OwnedDataArray folders(obs_data_array_create());
	for (const QString &folder : runFolders) {
		OwnedData element(obs_data_create());
		obs_data_set_string(element.get(), "folder", folder.toUtf8().constData());
		obs_data_array_push_back(folders.get(), element.get());
	}
	obs_data_set_array(state, runFoldersKey, folders.get());
}

void Dock::loadRunFolders(obs_data_t *state)
{
	runFolders.clear();
	OwnedDataArray folders(obs_data_get_array(state, runFoldersKey));
	const size_t count = obs_data_array_count(folders.get());
	for (size_t i = 0; i < count && runFolders.size() < maxRunFolders; i++) {
		OwnedData element(obs_data_array_item(folders.get(), i));
		const QString folder = QString::fromUtf8(obs_data_get_string(element.get(), "folder"));
		if (!folder.isEmpty() && !QDir::isRelativePath(folder) && !runFolders.contains(folder))
			runFolders.append(folder);
	}
}
