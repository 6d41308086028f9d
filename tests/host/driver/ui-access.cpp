#include "ui-access.hpp"

#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include <obs-frontend-api.h>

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
		if (!menuAction->menu() || menuAction->text().remove(QLatin1Char('&')) != QStringLiteral("Docks"))
			continue;
		const QList<QAction *> entries = menuAction->menu()->actions();
		for (QAction *entry : entries) {
			if (entry->text().remove(QLatin1Char('&')) != dockTitle)
				continue;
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
