// SPDX-License-Identifier: GPL-2.0-or-later
// The "+ Add" page: every scene and video source not on the dashboard yet,
// with a filter, a check box each and "Add selected".
#include "dock.hpp"

#include "text/module-text.hpp"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Builds the page on which the user ticks items to put on the dashboard. Opening it refreshes the
// controller's available items and lists those not yet selected, each row carrying its uuid beside
// the visible name. Ticks enable the add button, the filter hides rows, and the button, Return in
// the filter and a double click all end in one routine that collects the ticked uuids, closes the
// page and hands them to the controller.
QTreeWidget *buildList(QWidget *parent)
{
	auto *list = new QTreeWidget(parent);
	list->setAccessibleName(moduleText("Picker.List.Accessible"));
	list->setColumnCount(2);
	list->setHeaderLabels({moduleText("Picker.Name"), moduleText("Picker.Type")});
	list->setRootIsDecorated(false);
	list->header()->setStretchLastSection(false);
	list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
	list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
	return list;
}

void addRow(QTreeWidget *list, const DashboardItem &item)
{
	auto *row = new QTreeWidgetItem(list);
	row->setText(0, item.name);
	row->setText(1, item.isScene ? moduleText("Item.Scene") : moduleText("Item.Source"));
	// The uuid travels with the row, so the choice does not depend on the displayed name.
	row->setData(0, Qt::UserRole, item.uuid);
	row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
	row->setCheckState(0, Qt::Unchecked);
}

bool anyTicked(QTreeWidget *list)
{
	for (int i = 0; i < list->topLevelItemCount(); i++) {
		if (list->topLevelItem(i)->checkState(0) == Qt::Checked)
			return true;
	}
	return false;
}

// Matches the name or the type column, ignoring case. An empty filter is contained in every text
// and shows all rows again.
void applyFilter(QTreeWidget *list, const QString &text)
{
	for (int i = 0; i < list->topLevelItemCount(); i++) {
		QTreeWidgetItem *row = list->topLevelItem(i);
		const bool matches = row->text(0).contains(text, Qt::CaseInsensitive) ||
				     row->text(1).contains(text, Qt::CaseInsensitive);
		row->setHidden(!matches);
	}
}

// Hidden rows count too: filtering only narrows what is shown.
QSet<QString> tickedUuids(QTreeWidget *list)
{
	QSet<QString> uuids;
	for (int i = 0; i < list->topLevelItemCount(); i++) {
		QTreeWidgetItem *row = list->topLevelItem(i);
		if (row->checkState(0) == Qt::Checked)
			uuids.insert(row->data(0, Qt::UserRole).toString());
	}
	return uuids;
}

} // namespace

// Works as a toggle: a second call while the picker is open closes it, and its ticks are dropped.
void Dock::openPicker()
{
	if (openedPage && openedPage->objectName() == QStringLiteral("tandrelPicker")) {
		closePage();
		return;
	}
	control.refreshAvailableItems();
	// Remembered so that a choice made from this list can be dropped if the controller's
	// generation has changed by the time it is confirmed.
	const uint32_t openedAt = control.generation();
	QVBoxLayout *layout = openPage(QStringLiteral("tandrelPicker"));
	QWidget *page = layout->parentWidget();
	layout->setContentsMargins(0, 4, 0, 0);

	auto *filter = new QLineEdit(page);
	filter->setPlaceholderText(moduleText("Picker.Filter"));
	filter->setAccessibleName(moduleText("Picker.Filter"));
	layout->addWidget(filter, 0);
	QTreeWidget *list = buildList(page);
	layout->addWidget(list, 1);
	for (const DashboardItem &item : control.availableItems()) {
		if (!control.selectedUuids().contains(item.uuid))
			addRow(list, item);
	}
	if (list->topLevelItemCount() == 0) {
		auto *empty = new QLabel(control.availableItems().isEmpty() ? moduleText("Picker.NothingInObs")
									    : moduleText("Picker.AllAdded"),
					 page);
		empty->setWordWrap(true);
		layout->addWidget(empty, 0);
		// Hidden but not deleted, as the connections below still refer to both widgets.
		filter->hide();
		list->hide();
	}

	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, page);
	QPushButton *add = buttons->addButton(moduleText("Picker.AddSelected"), QDialogButtonBox::AcceptRole);
	add->setEnabled(false);
	layout->addWidget(buttons, 0);

	auto addSelected = [this, list, openedAt]() {
		// The ticks are read before the page closes, because the list belongs to that page.
		const QSet<QString> uuids = tickedUuids(list);
		closePage();
		if (control.generation() == openedAt && !uuids.isEmpty())
			control.addTargets(QStringList(uuids.cbegin(), uuids.cend()));
	};
	// Connected after the rows are filled, so setting their first check states does not run this
	// handler. The check boxes are in column 0; changes elsewhere cannot alter the ticks.
	connect(list, &QTreeWidget::itemChanged, page, [list, add](QTreeWidgetItem *, int column) {
		if (column == 0)
			add->setEnabled(anyTicked(list));
	});
	connect(filter, &QLineEdit::textChanged, page, [list](const QString &text) { applyFilter(list, text); });
	connect(list, &QTreeWidget::itemDoubleClicked, page, [addSelected](QTreeWidgetItem *row) {
		// Sets the tick instead of flipping it, so a row that was already ticked is still added,
		// together with all the other ticked rows.
		row->setCheckState(0, Qt::Checked);
		addSelected();
	});
	connect(buttons, &QDialogButtonBox::accepted, page, addSelected);
	connect(buttons, &QDialogButtonBox::rejected, page, [this]() { closePage(); });
	connect(filter, &QLineEdit::returnPressed, page, [add, addSelected]() {
		// Return follows the button's state: with nothing ticked it leaves the page open.
		if (add->isEnabled())
			addSelected();
	});
	filter->setFocus();
}
