// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Steps and look-ups that many scenarios share.
#include <QString>

class QDialog;
class QWidget;
class Scenario;

extern const QString emptyStateText;

// Tandrel's dock widget, or null.
QWidget *dock();
QString counterText(const QString &name);
QDialog *settingsWindow();

// Shows the dock from the Docks menu, docks it into the main window and
// waits until the loaded collection has enabled it.
void openTheDock(Scenario &s);
// Clicks "Settings" and waits for the window.
void openSettings(Scenario &s);
