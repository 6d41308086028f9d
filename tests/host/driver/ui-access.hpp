// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// How the driver reaches widgets: by object name, accessible name and text,
// as a user or an accessibility tool would, and never by the plug-in's types.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QWidget>

QMainWindow *hostMainWindow();
QWidget *widgetNamed(const QString &objectName);

template <typename T> T *childWithAccessibleName(QWidget *root, const QString &name)
{
	if (!root)
		return nullptr;
	const QList<T *> all = root->findChildren<T *>();
	for (T *widget : all) {
		if (widget->accessibleName() == name)
			return widget;
	}
	return nullptr;
}

template <typename T> T *childWithText(QWidget *root, const QString &text)
{
	if (!root)
		return nullptr;
	const QList<T *> all = root->findChildren<T *>();
	for (T *widget : all) {
		if (widget->text() == text)
			return widget;
	}
	return nullptr;
}

// Shows a dock the way a user does: its entry in the main window's Docks menu.
bool showDockFromMenu(const QString &dockTitle, QString *error);

// Clicks a button with the mouse.
void clickButton(QAbstractButton *button);

// A picture of the main window as the screen shows it.
bool saveMainWindowScreenshot(const QString &path);

class QComboBox;
class QLineEdit;

// Picks an entry of a list with the keyboard, as a user does.
bool chooseComboItem(QComboBox *combo, const QString &text);

// Replaces a field's text by typing, then confirms with Return.
void typeIntoField(QLineEdit *field, const QString &text);

// Clicks the tab with this label in the first tab widget under `root`.
bool selectTab(QWidget *root, const QString &label);
