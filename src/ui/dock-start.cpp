// SPDX-License-Identifier: GPL-2.0-or-later
// The Start button: a small confirmation, then a run begun in one of its
// ways; and the same button stopping an active run.
#include "dock.hpp"

#include "text/module-text.hpp"
#include "tool-dialog.hpp"

#include <QDialogButtonBox>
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
	if (control.run().isRecording())
		control.stop();
	else if (control.run().isIdle())
		requestStart();
}

// The status line says why a start cannot be offered (an empty dashboard).
void Dock::requestStart()
{
	if (!control.isLoaded() || !control.run().isIdle())
		return;
	if (startConfirmation) {
		startConfirmation->raise();
		startConfirmation->activateWindow();
		return;
	}
	if (control.prepareStart())
		openStartConfirmation(control.host().recordingActive());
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
	// A refused start says why in the status line.
	if (result == startBoth)
		control.start(StartMode::WithObs);
	else if (result == startIsoOnly)
		control.start(StartMode::IsoOnly);
}
