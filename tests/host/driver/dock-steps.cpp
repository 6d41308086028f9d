// SPDX-License-Identifier: GPL-2.0-or-later
#include "dock-steps.hpp"

#include "scenario.hpp"
#include "ui-access.hpp"

#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>

#include <memory>
#include <QPushButton>

const QString emptyStateText = QStringLiteral("Use + Add to choose the scenes and sources you want to record.");

// OBS names the dock frame it wraps around a plug-in's widget after the dock
// id too; the dock itself is the named widget that is not such a frame.
QWidget *dock()
{
	const QList<QWidget *> all = QApplication::allWidgets();
	for (QWidget *widget : all) {
		if (widget->objectName() == QStringLiteral("tandrel") && !qobject_cast<QDockWidget *>(widget))
			return widget;
	}
	return nullptr;
}

QString counterText(const QString &name)
{
	QLabel *label = childWithAccessibleName<QLabel>(dock(), name);
	return label ? label->text() : QStringLiteral("(no counter)");
}

QDialog *settingsWindow()
{
	return dock() ? dock()->findChild<QDialog *>(QStringLiteral("tandrelSettings")) : nullptr;
}

void openTheDock(Scenario &s)
{
	s.step(QStringLiteral("the dock \"tandrel\" exists"), []() { return dock() != nullptr; });
	s.act(QStringLiteral("show the dock from the Docks menu"), [&s]() {
		QString error;
		s.check(QStringLiteral("Docks menu lists Tandrel"), showDockFromMenu(QStringLiteral("Tandrel"), &error),
			error);
	});
	s.step(QStringLiteral("the dock is visible"), []() { return dock()->isVisible(); });
	// OBS adds new docks floating; dock it into the main window, as a
	// double-click on its title bar does.
	s.act(QStringLiteral("dock it into the main window"), []() {
		for (QWidget *up = dock(); up; up = up->parentWidget()) {
			if (auto *frame = qobject_cast<QDockWidget *>(up)) {
				frame->setFloating(false);
				break;
			}
		}
	});
	s.step(QStringLiteral("the dock is enabled once the collection has loaded"),
	       []() { return dock()->isEnabled(); });
	// The main window relays out and repaints after a dock joins it.
	auto docked = std::make_shared<QElapsedTimer>();
	s.step(QStringLiteral("the dock sits in the main window"), [docked]() {
		QWidget *main = hostMainWindow();
		const QRect inMain(dock()->mapTo(main, QPoint(0, 0)), dock()->size());
		if (!main->rect().contains(inMain) || dock()->width() < 100)
			return false;
		if (!docked->isValid())
			docked->start();
		return docked->elapsed() > 700;
	});
}

void openSettings(Scenario &s)
{
	s.act(QStringLiteral("click Settings"), []() {
		clickButton(childWithAccessibleName<QPushButton>(dock(), QStringLiteral("Recording settings")));
	});
	s.step(QStringLiteral("the settings window opens"), []() {
		QDialog *settings = settingsWindow();
		return settings && settings->isVisible() &&
		       settings->windowTitle() == QStringLiteral("Tandrel Settings");
	});
}
