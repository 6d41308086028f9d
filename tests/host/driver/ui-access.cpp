// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui-access.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <obs-frontend-api.h>

// Lets a test work the host application's window through its widgets: it finds them by name or
// visible text, sends them mouse and key events through QTest, or triggers their menu action.
// Nothing is cached, so each call looks up the window or widget afresh. The bool helpers report a
// failure to the caller instead of failing the test themselves.
QMainWindow *hostMainWindow()
{
	return static_cast<QMainWindow *>(obs_frontend_get_main_window());
}

QWidget *widgetNamed(const QString &objectName)
{
	const QList<QWidget *> all = QApplication::allWidgets();
	for (QWidget *widget : all) {
		if (widget->objectName() == objectName)
			return widget;
	}
	return nullptr;
}

bool showDockFromMenu(const QString &dockTitle, QString *error)
{
	QMainWindow *main = hostMainWindow();
	const QList<QAction *> menus = main->menuBar()->actions();
	for (QAction *menuAction : menus) {
		// Action texts may carry a mnemonic mark, so "&Docks" has to compare equal to "Docks".
		// text() returns a copy, so the menu keeps its mark.
		if (!menuAction->menu() || menuAction->text().remove(QLatin1Char('&')) != QStringLiteral("Docks"))
			continue;
		const QList<QAction *> entries = menuAction->menu()->actions();
		for (QAction *entry : entries) {
			if (entry->text().remove(QLatin1Char('&')) != dockTitle)
				continue;
			// Triggering toggles a checkable entry, so an already checked one is left alone;
			// otherwise the call would hide the dock.
			if (!entry->isChecked())
				entry->trigger();
			return true;
		}
		*error = QStringLiteral("no \"%1\" entry in the Docks menu").arg(dockTitle);
		return false;
	}
	*error = QStringLiteral("no Docks menu");
	return false;
}

void clickButton(QAbstractButton *button)
{
	// A check box reacts only on its box and label, which sit at its left
	// end; a full-width row is much wider than that.
	if (qobject_cast<QCheckBox *>(button)) {
		QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
		return;
	}
	QTest::mouseClick(button, Qt::LeftButton);
}

bool saveMainWindowScreenshot(const QString &path)
{
	QMainWindow *main = hostMainWindow();
	QScreen *screen = main->screen();
	const QRect frame = main->frameGeometry();
	const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
	return !shot.isNull() && shot.save(path, "PNG");
}

bool chooseComboItem(QComboBox *combo, const QString &text)
{
	combo->setFocus();
	QTest::keyClick(combo, Qt::Key_Home);
	// Home starts at the first entry and each Down moves one on. With three entries the checks see
	// indexes 0, 1 and 2. An empty list skips the loop.
	for (int step = 0; step < combo->count(); step++) {
		if (combo->currentText() == text)
			return true;
		QTest::keyClick(combo, Qt::Key_Down);
	}
	return combo->currentText() == text;
}

void typeIntoField(QLineEdit *field, const QString &text)
{
	field->setFocus();
	QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
	QTest::keyClicks(field, text);
	QTest::keyClick(field, Qt::Key_Return);
}

bool selectTab(QWidget *root, const QString &label)
{
	auto *tabs = root->findChild<QTabWidget *>();
	if (!tabs)
		return false;
	QTabBar *bar = tabs->tabBar();
	for (int index = 0; index < bar->count(); index++) {
		if (bar->tabText(index) == label) {
			// tabRect() is in the bar's own coordinates, so the click goes to the bar. Reading the
			// index back catches a click that changed nothing, as on a disabled tab.
			QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
			return tabs->currentIndex() == index;
		}
	}
	return false;
}
