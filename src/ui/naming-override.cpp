// SPDX-License-Identifier: GPL-2.0-or-later
// The page on which the user gives one target a naming pattern of its own,
// opened from a card's "Rename…" button. The override names that target's
// later clips; the clip that is running keeps its name.
#include "dock.hpp"

#include "text/module-text.hpp"
#include "files/naming-pattern.hpp"
#include "naming-tools.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

// What the page needs for its lifetime; shared by its connections.
struct NamingOverridePage {
	Dock *dock = nullptr;
	RecordingController *controller = nullptr;
	QScrollArea *page = nullptr;
	QLineEdit *field = nullptr;
	QLabel *example = nullptr;
	DashboardItem item;
	uint32_t clipNumber = 1;
	uint32_t openedAtGeneration = 0;
};

const DashboardItem *findAvailable(const RecordingController &controller, const QString &uuid)
{
	for (const DashboardItem &item : controller.availableItems()) {
		if (item.uuid == uuid)
			return &item;
	}
	return nullptr;
}

// The clip that would start next for this target.
uint32_t nextClipNumber(const RecordingController &controller, const QString &uuid)
{
	if (!controller.run().isRecording())
		return 1;
	const RecordingTarget *target = controller.target(uuid);
	return target ? uint32_t(target->clipCount) + 1 : 1;
}

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
	auto *label = new QLabel(text, parent);
	label->setTextFormat(Qt::PlainText);
	label->setWordWrap(true);
	return label;
}

void updateOverrideExample(const NamingOverridePage &state)
{
	const RecordingController &controller = *state.controller;
	QString pattern = state.field->text().trimmed();
	if (pattern.isEmpty())
		pattern =
			controller.run().isRecording() ? controller.runPattern() : controller.effectiveDefaultPattern();
	state.example->setText(
		moduleText("Naming.ExampleFile").arg(controller.nextFileName(state.item, pattern, state.clipNumber)));
}

void acceptNamingOverride(const NamingOverridePage &state)
{
	Dock &dock = *state.dock;
	// Save and Return may both arrive for one page; only the first counts.
	if (dock.currentPage() != state.page)
		return;
	const QString pattern = state.field->text().trimmed();
	dock.closePage();
	// The collection's data was loaded again while the page was open.
	if (state.controller->generation() != state.openedAtGeneration)
		return;
	state.controller->setNamingOverride(state.item.uuid, pattern);
}

} // namespace

void Dock::openNamingOverride(const QString &uuid)
{
	const DashboardItem *item = findAvailable(control, uuid);
	if (!item)
		return;
	auto state = std::make_shared<NamingOverridePage>();
	state->dock = this;
	state->controller = &control;
	state->item = *item;
	state->openedAtGeneration = control.generation();
	state->clipNumber = nextClipNumber(control, uuid);

	QVBoxLayout *layout = openPage(QStringLiteral("tandrelRename"));
	QWidget *content = layout->parentWidget();
	state->page = openedPage;
	layout->setContentsMargins(0, 4, 0, 0);

	layout->addWidget(wrappedLabel(moduleText("Rename.Title").arg(item->name), content));
	state->field = new QLineEdit(control.namingOverrides().value(uuid), content);
	state->field->setAccessibleName(moduleText("Rename.Field.Accessible"));
	state->field->setPlaceholderText(control.effectiveDefaultPattern());
	state->field->setMaxLength(maxPatternLength);
	layout->addWidget(state->field);
	layout->addWidget(createNamingTools(state->field));
	state->example = wrappedLabel(QString(), content);
	state->example->setObjectName(QStringLiteral("tandrelRenameExample"));
	layout->addWidget(state->example);
	layout->addWidget(wrappedLabel(moduleText("Rename.Hint"), content));
	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, content);
	layout->addWidget(buttons);
	layout->addStretch(1);

	connect(state->field, &QLineEdit::textChanged, content, [state]() { updateOverrideExample(*state); });
	connect(buttons, &QDialogButtonBox::accepted, content, [state]() { acceptNamingOverride(*state); });
	connect(state->field, &QLineEdit::returnPressed, content, [state]() { acceptNamingOverride(*state); });
	connect(buttons, &QDialogButtonBox::rejected, content, [this]() { closePage(); });

	updateOverrideExample(*state);
	state->field->setFocus();
	state->field->selectAll();
}
