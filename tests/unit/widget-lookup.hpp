#pragma once

// Finds widgets the way a user (or an accessibility tool) does: by what they
// say and what they are called, never by private members.
#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

template <typename T = QWidget> T *findByAccessibleName(QWidget *root, const QString &name)
{
	const QList<T *> all = root->findChildren<T *>();
	for (T *widget : all) {
		if (widget->accessibleName() == name)
			return widget;
	}
	return nullptr;
}

template <typename T> T *findByText(QWidget *root, const QString &text)
{
	const QList<T *> all = root->findChildren<T *>();
	for (T *widget : all) {
		if (widget->text() == text)
			return widget;
	}
	return nullptr;
}
