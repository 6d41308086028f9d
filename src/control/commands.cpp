// SPDX-License-Identifier: GPL-2.0-or-later
// The Start button: a small confirmation, then a run begun in one of three
// ways; and the same button stopping an active run.
#include "ui/dock.hpp"

#include "control/host-queries.hpp"
#include "files/module-text.hpp"
#include "ui/tool-dialog.hpp"

#include <obs-frontend-api.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int startIsoOnly = 1;
constexpr int startBoth = 2;

QString confirmationText(bool obsRecording)
{
	return obsRecording ? moduleText("Confirm.ObsRecording") : moduleText("Confirm.ObsIdle");
}

} // namespace

void Dock::onStartClicked()
{
	if (run.isRecording())
		stopRecordings();
	else if (run.isIdle())
		requestStart();
}

void Dock::requestStart()
{
	if (!loaded || !run.isIdle())
		return;
	if (startConfirmation) {
		startConfirmation->raise();
		startConfirmation->activateWindow();
		return;
	}
	refreshAvailableItems();
	if (!hasSelectedItems()) {
		resultText = moduleText("Status.EmptyDashboard");
		refreshDashboard();
		return;
	}
	openStartConfirmation(hostRecordingActive());
}

void Dock::openStartConfirmation(bool obsRecording)
{
	auto *dialog = new ToolDialog(this);
	dialog->setObjectName(QStringLiteral("tandrelStartConfirmation"));
	dialog->setWindowTitle(moduleText("Confirm.Title"));
	dialog->setModal(false);
	auto *layout = new QVBoxLayout(dialog);
	auto *text = new QLabel(confirmationText(obsRecording), dialog);
	text->setWordWrap(true);
	text->setMaximumWidth(360);
	layout->addWidget(text);

	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
	QPushButton *isoOnly = buttons->addButton(moduleText("Confirm.IsoOnly"), QDialogButtonBox::AcceptRole);
	QPushButton *both = buttons->addButton(moduleText("Confirm.Both"), QDialogButtonBox::ActionRole);
	isoOnly->setAutoDefault(false);
	both->setAutoDefault(false);
	both->setEnabled(!obsRecording);
	QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel);
	cancel->setDefault(true);
	layout->addWidget(buttons);
	startConfirmation = dialog;

	connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
	connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
	connect(both, &QPushButton::clicked, dialog, [dialog]() { dialog->done(startBoth); });
	connect(dialog, &QDialog::finished, this,
		[this, dialog](int result) { onConfirmationFinished(dialog, result); });

	dialog->show();
	dialog->raise();
	dialog->activateWindow();
	cancel->setFocus();
}

// A dialog that a host event dismissed was forgotten first: its result
// starts nothing.
void Dock::onConfirmationFinished(QDialog *dialog, int result)
{
	dialog->deleteLater();
	if (startConfirmation != dialog)
		return;
	startConfirmation = nullptr;
	if (result == startBoth)
		startRecordings(StartMode::WithObs);
	else if (result == startIsoOnly)
		startRecordings(StartMode::IsoOnly);
}

void Dock::startRecordings(StartMode mode)
{
	if (!loaded || !run.isIdle())
		return;
	refreshAvailableItems();
	const bool any = hasSelectedItems();
	if (mode != StartMode::FollowObs && !any) {
		resultText = moduleText("Status.EmptyDashboard");
		refreshDashboard();
		return;
	}
	outputFolder = QDir::fromNativeSeparators(settings.folder->text().trimmed());
	rememberRunFolder();
	outputFolderVerified = false;
	if (any && !checkOutputFolder())
		return;

	const bool tiedToObs = mode != StartMode::IsoOnly;
	run.startRecording(tiedToObs, tiedToObs && obs_frontend_recording_paused());
	savedCount = 0;
	notWrittenCount = 0;
	unlistedAttentionCount = 0;
	runSentBytes = 0;
	freeSpace.start(outputFolder);
	// A clip of the last run still watched after it timed out keeps its
	// chance to be saved.
	moveClipsToBackground(true);
	targets.clear();
	runCounter++;
	runStartedAt = QDateTime::currentDateTime();
	runPattern = effectiveDefaultPattern();
	runSceneName = currentSceneName();
	runCollectionName = currentCollectionName();
	resultText.clear();
	updateRecordings();
	// The ISO clips start first; OBS's own start event then finds the run active.
	if (mode == StartMode::WithObs && !hostRecordingActive())
		obs_frontend_recording_start();
}
