// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDialog>

// The plug-in's dialog class: a plain dialog, named so its windows can be
// told apart from the host's.
class ToolDialog : public QDialog {
public:
	using QDialog::QDialog;
};
