// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class ToolDialog;

// The settings window's controls. They are the live store of the settings:
// loading writes into them, saving and every recording read from them.
struct SettingsControls {
	ToolDialog *dialog = nullptr;
	QLineEdit *folder = nullptr;
	QPushButton *browse = nullptr;
	QPushButton *open = nullptr;
	// Why the last "Open" failed; shown until the folder changes.
	QLabel *folderMessage = nullptr;
	QComboBox *audio = nullptr;
	QComboBox *encoder = nullptr;
	QComboBox *fileType = nullptr;
	QCheckBox *follow = nullptr;
	QCheckBox *timeline = nullptr;
	QLineEdit *pattern = nullptr;
	QWidget *namingTools = nullptr;
	QLabel *example = nullptr;
	QComboBox *cardSize = nullptr;
	QCheckBox *previews = nullptr;
	QCheckBox *meters = nullptr;
};

// Builds the hidden "Tandrel Settings" window as a child of `parent`.
// `namingToolsChanged` runs after a naming tool changed the pattern field.
SettingsControls buildSettingsDialog(QWidget *parent, std::function<void()> namingToolsChanged);
