// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Finds widgets the way a user (or an accessibility tool) does: by what they
// say and what they are called, never by private members; and tells where
// they sit in their layouts.
#include <QAbstractButton>
#include <QBoxLayout>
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

// The stretch factor of a widget in its layout, -1 when it is not in it.
inline int stretchOf(QBoxLayout *layout, QWidget *widget)
{
	const int index = layout->indexOf(widget);
	return index < 0 ? -1 : layout->stretch(index);
}

// The box layout under `root` that directly holds `widget`.
inline QBoxLayout *layoutHolding(QWidget *root, QWidget *widget)
{
	const QList<QBoxLayout *> layouts = root->findChildren<QBoxLayout *>();
	for (QBoxLayout *layout : layouts) {
		if (layout->indexOf(widget) >= 0)
			return layout;
	}
	return nullptr;
}
