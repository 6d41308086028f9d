// SPDX-License-Identifier: GPL-2.0-or-later
#include "naming-tools.hpp"

#include "compact-style.hpp"
#include "text/module-text.hpp"
#include "files/naming-pattern.hpp"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Builds the buttons that help to write a naming pattern: one replaces the whole pattern with the
// default, the others, made in a loop over a table, each insert a token. Every click edits the
// field first and then goes through afterEdit(), so the callback sees the new text.
struct TokenButton {
	const char *textKey;
	const char *token;
};

const TokenButton tokenButtons[] = {
	{textKey("Naming.Token.Date"), "{date}"},
	{textKey("Naming.Token.Time"), "{time}"},
	{textKey("Naming.Token.Source"), "{source}"},
	{textKey("Naming.Token.Scene"), "{scene}"},
	{textKey("Naming.Token.Collection"), "{collection}"},
	{textKey("Naming.Token.Take"), "{session}"},
	{textKey("Naming.Token.Clip"), "{clip}"},
	{textKey("Naming.Token.Type"), "{type}"},
};

constexpr int tokensPerRow = 4;

void afterEdit(QLineEdit *field, const std::function<void()> &afterChange)
{
	field->setFocus();
	// Calling an empty std::function would throw.
	if (afterChange)
		afterChange();
}

} // namespace

QWidget *createNamingTools(QLineEdit *patternField, std::function<void()> afterChange)
{
	// Made without a parent: the caller's layout adopts it. The click handlers keep a plain
	// pointer to the field, which must live as long as these buttons can be clicked.
	auto *tools = new QWidget();
	tools->setObjectName(QStringLiteral("tandrelNamingTools"));
	auto *layout = new QVBoxLayout(tools);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(4);

	auto *recommended = new QPushButton(moduleText("Naming.UseRecommended"), tools);
	recommended->setToolTip(defaultNamingPattern());
	QObject::connect(recommended, &QPushButton::clicked, tools, [patternField, afterChange]() {
		patternField->setText(defaultNamingPattern());
		afterEdit(patternField, afterChange);
	});
	layout->addWidget(recommended);

	auto *grid = new QGridLayout();
	grid->setSpacing(4);
	int index = 0;
	for (const TokenButton &entry : tokenButtons) {
		const QString text = moduleText(entry.textKey);
		const QString token = QString::fromUtf8(entry.token);
		auto *button = new QPushButton(text, tools);
		button->setAccessibleName(moduleText("Naming.Token.Accessible").arg(text));
		button->setToolTip(token);
		button->setStyleSheet(compactButtonStyle());
		QObject::connect(button, &QPushButton::clicked, tools, [patternField, afterChange, token]() {
			// Goes in at the cursor and replaces any selected text.
			patternField->insert(token);
			afterEdit(patternField, afterChange);
		});
		// Fills row by row: index 5 lands in row 1, column 1 (5 / 4 and 5 % 4).
		grid->addWidget(button, index / tokensPerRow, index % tokensPerRow);
		index++;
	}
	layout->addLayout(grid);
	return tools;
}
