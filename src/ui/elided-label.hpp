// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QLabel>
#include <QString>

// A label that always shows its full text elided in the middle, so that both
// the start of a name and its extension stay visible; the full text is its
// tooltip and accessible name.
class ElidedLabel : public QLabel {
public:
	explicit ElidedLabel(QWidget *parent = nullptr);

	void setFullText(const QString &text);
	const QString &fullText() const { return full; }
	void updateElidedText();

protected:
	void resizeEvent(QResizeEvent *event) override;

private:
	QString full;
};
