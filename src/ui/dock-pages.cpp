// SPDX-License-Identifier: GPL-2.0-or-later
// The page stack over the dashboard: one extra page (the picker or the
// naming-override page) at a time, closed with Escape from inside it.
#include "dock.hpp"

#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

QVBoxLayout *Dock::openPage(const QString &name)
{
	closePage();

	auto *page = new QScrollArea(pageStack);
	page->setObjectName(name);
	page->setFrameShape(QFrame::NoFrame);
	page->setWidgetResizable(true);
	auto *content = new QWidget(page);
	auto *layout = new QVBoxLayout(content);
	page->setWidget(content);

	pageStack->addWidget(page);
	pageStack->setCurrentWidget(page);
	openedPage = page;

	auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), page);
	escape->setContext(Qt::WidgetWithChildrenShortcut);
	connect(escape, &QShortcut::activated, this, [this]() { closePage(); });
	return layout;
}

void Dock::closePage()
{
	if (!openedPage)
		return;
	QScrollArea *page = openedPage;
	openedPage = nullptr;
	pageStack->setCurrentIndex(0);
	pageStack->removeWidget(page);
	page->setObjectName(QString());
	// The page may be the sender of the signal being handled (its cancel
	// button, its Escape shortcut), so it goes away later.
	page->hide();
	page->deleteLater();
}
