// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings-dialog.hpp"

#include "engine/clip-options.hpp"
#include "files/file-types.hpp"
#include "text/module-text.hpp"
#include "files/naming-pattern.hpp"
#include "files/output-folder.hpp"
#include "naming-tools.hpp"
#include "tool-dialog.hpp"

#include <obs.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Builds the settings dialog as a column holding a tab widget above a Close button. Each tab is a
// form in its own scroll area, filled by one builder function. The first three builders store the
// widgets they make in a shared SettingsControls, while the compatibility and about tabs only show
// text and store nothing. Widgets start with default values, and the filled struct goes back to
// the caller as the way to reach them. The tabs must be complete before the final pass over the
// push buttons, which only finds buttons that already exist.
const char *const makerName = "Tandrel contributors";

// Returns the form of a new tab for a builder to fill. The scroll area takes ownership of the
// content widget and the tab widget of the scroll area, so nothing here needs deleting. Because
// the content is resizable, it follows the tab's width and scrolls once it is taller than the
// dialog allows.
QFormLayout *addTab(QTabWidget *tabs, const QString &label)
{
	auto *scroll = new QScrollArea(tabs);
	scroll->setFrameShape(QFrame::NoFrame);
	scroll->setWidgetResizable(true);
	auto *content = new QWidget(scroll);
	auto *form = new QFormLayout(content);
	form->setContentsMargins(10, 10, 10, 10);
	form->setVerticalSpacing(8);
	form->setRowWrapPolicy(QFormLayout::WrapLongRows);
	form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	scroll->setWidget(content);
	tabs->addTab(scroll, label);
	return form;
}

// The box is made without a parent; adding it to a form row gives it one. With an empty item list
// it has no current entry until the first item is added.
QComboBox *comboBox(const QString &accessibleName, const QStringList &items)
{
	auto *combo = new QComboBox();
	combo->setAccessibleName(accessibleName);
	combo->addItems(items);
	return combo;
}

QCheckBox *checkBox(const QString &text, const QString &accessibleName, const QString &toolTip = QString())
{
	auto *box = new QCheckBox(text);
	box->setAccessibleName(accessibleName);
	box->setToolTip(toolTip);
	// Ticked before the caller has the pointer, so no connection can see this change. Every option
	// made here therefore starts switched on.
	box->setChecked(true);
	return box;
}

void buildRecordingTab(QFormLayout *form, SettingsControls &controls)
{
	auto *folderRow = new QHBoxLayout();
	// The field shows the folder with the platform's separators, backslashes on Windows, so text
	// read back from it is in that form too.
	controls.folder = new QLineEdit(QDir::toNativeSeparators(defaultOutputFolder()));
	controls.folder->setAccessibleName(moduleText("Settings.OutputFolder"));
	controls.browse = new QPushButton(moduleText("Settings.Browse"));
	controls.open = new QPushButton(moduleText("Settings.Open"));
	folderRow->addWidget(controls.folder, 1);
	folderRow->addWidget(controls.browse, 0);
	folderRow->addWidget(controls.open, 0);
	form->addRow(moduleText("Settings.OutputFolder"), folderRow);
	controls.folderMessage = new QLabel;
	controls.folderMessage->setObjectName(QStringLiteral("tandrelFolderMessage"));
	controls.folderMessage->setWordWrap(true);
	controls.folderMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
	// Hidden until there is something to say about the folder; the row's empty label keeps the
	// message in line with the field above.
	controls.folderMessage->hide();
	form->addRow(QString(), controls.folderMessage);

	// These entries carry no data, so a choice is known only by its position: 0 scene or source, 1
	// silent, 2 track 1. Reordering them changes what an index means.
	controls.audio = comboBox(moduleText("Settings.Audio.Accessible"),
				  {moduleText("Settings.Audio.SceneOrSource"), moduleText("Settings.Audio.Silent"),
				   moduleText("Settings.Audio.Track1")});
	form->addRow(moduleText("Settings.Audio"), controls.audio);

	controls.encoder = new QComboBox();
	controls.encoder->setAccessibleName(moduleText("Settings.Encoder.Accessible"));
	controls.encoder->setToolTip(moduleText("Settings.Encoder.ToolTip"));
	// Sizes the box for 16 characters instead of its longest entry, so a long encoder name cannot
	// widen the form.
	controls.encoder->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
	controls.encoder->setMinimumContentsLength(16);
	// OBS's own encoders follow, by OBS's id, once the dock knows them.
	controls.encoder->addItem(moduleText("Settings.Encoder.MatchObs"), EncoderChoice::MatchObsRecording.name());
	form->addRow(moduleText("Settings.Encoder"), controls.encoder);

	// Each entry holds its type's stored number: the list's order is the
	// file table's, which need not be the numbers'.
	controls.fileType = comboBox(moduleText("Settings.FileType.Accessible"), {});
	for (const FileTypeInfo &row : fileTypes())
		controls.fileType->addItem(fileTypeLabel(row.type), int(row.type));
	// Looked up by stored number because adding the first entry already made it current. If the
	// table had no such row, findData would give -1 and the box would show no selection.
	controls.fileType->setCurrentIndex(controls.fileType->findData(int(FileType::MatchObs)));
	form->addRow(moduleText("Settings.FileType"), controls.fileType);

	controls.follow = checkBox(moduleText("Settings.Follow"), moduleText("Settings.Follow"));
	form->addRow(controls.follow);
	controls.timeline = checkBox(moduleText("Settings.Timeline"), moduleText("Settings.Timeline"),
				     moduleText("Settings.Timeline.ToolTip"));
	form->addRow(controls.timeline);
}

void buildNamingTab(QFormLayout *form, SettingsControls &controls, std::function<void()> namingToolsChanged)
{
	controls.pattern = new QLineEdit(defaultNamingPattern());
	controls.pattern->setAccessibleName(moduleText("Settings.NamingPattern.Accessible"));
	controls.pattern->setPlaceholderText(defaultNamingPattern());
	controls.pattern->setMaxLength(maxPatternLength);
	form->addRow(moduleText("Settings.NamingPattern"), controls.pattern);

	// The tools are handed the pattern field, so it has to exist first. The callback is moved on
	// and is empty in this function afterwards.
	controls.namingTools = createNamingTools(controls.pattern, std::move(namingToolsChanged));
	form->addRow(controls.namingTools);

	controls.example = new QLabel();
	controls.example->setWordWrap(true);
	// Plain text keeps characters such as < and & in an example from being read as markup.
	controls.example->setTextFormat(Qt::PlainText);
	controls.example->setTextInteractionFlags(Qt::TextSelectableByMouse);
	form->addRow(moduleText("Settings.Example"), controls.example);
}

void buildViewTab(QFormLayout *form, SettingsControls &controls)
{
	// The order gives Compact 0, Standard 1 and Large 2, the numbering
	// RecordingCard::applyCardSize takes, so the two must change together.
	controls.cardSize = comboBox(moduleText("Settings.CardSize.Accessible"),
				     {moduleText("Settings.CardSize.Compact"), moduleText("Settings.CardSize.Standard"),
				      moduleText("Settings.CardSize.Large")});
	form->addRow(moduleText("Settings.CardSize"), controls.cardSize);
	controls.previews = checkBox(moduleText("Settings.Previews"), moduleText("Settings.Previews.Accessible"),
				     moduleText("Settings.Previews.ToolTip"));
	form->addRow(controls.previews);
	controls.meters = checkBox(moduleText("Settings.Meters"), moduleText("Settings.Meters.Accessible"),
				   moduleText("Settings.Meters.ToolTip"));
	form->addRow(controls.meters);
}

// Only what the project's own test suite runs against is claimed: the build
// records that system and OBS version when it is made in the test
// environment, and says nothing was tested otherwise.
void buildCompatibilityTab(QFormLayout *form)
{
	form->addRow(moduleText("Settings.YourObsVersion"), new QLabel(QString::fromUtf8(obs_get_version_string())));
	// QStringLiteral needs a string literal, so the build must define this macro as a quoted
	// string even when there is no system to name.
	const QString testedSystem = QStringLiteral(TANDREL_TESTED_SYSTEM);
	if (testedSystem.isEmpty()) {
		form->addRow(new QLabel(moduleText("Settings.NotTested")));
		return;
	}
	form->addRow(new QLabel(moduleText("Settings.TestedVersions")));
	form->addRow(testedSystem, new QLabel(QStringLiteral(TANDREL_TESTED_OBS_VERSION)));
}

// The project has no public home yet, so the tab names no website.
void buildAboutTab(QFormLayout *form)
{
	form->addRow(new QLabel(moduleText("Settings.About.Product")));
	form->addRow(moduleText("Settings.About.Developer"), new QLabel(QString::fromUtf8(makerName)));
	form->addRow(moduleText("Settings.About.Version"), new QLabel(QStringLiteral(TANDREL_VERSION)));
}

// In a dialog, Return presses the "default" button, and Qt makes every push
// button a candidate: Return in the pattern field would open the folder
// chooser or insert a token. Return only finishes the edit here.
void keepReturnInFields(QWidget *dialog)
{
	// The search goes through all descendants, so it reaches the buttons inside the tabs and the
	// Close button alike.
	const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
	for (QPushButton *button : buttons) {
		// Both flags are cleared because an auto-default button can become the default when it
		// gets focus or when the dialog is shown.
		button->setAutoDefault(false);
		button->setDefault(false);
	}
}

} // namespace

SettingsControls buildSettingsDialog(QWidget *parent, std::function<void()> namingToolsChanged)
{
	SettingsControls controls;
	controls.dialog = new ToolDialog(parent);
	controls.dialog->setObjectName(QStringLiteral("tandrelSettings"));
	controls.dialog->setWindowTitle(moduleText("Settings.Title"));
	controls.dialog->resize(500, 305);

	auto *layout = new QVBoxLayout(controls.dialog);
	auto *tabs = new QTabWidget(controls.dialog);
	buildRecordingTab(addTab(tabs, moduleText("Settings.Tab.Recording")), controls);
	buildNamingTab(addTab(tabs, moduleText("Settings.Tab.Naming")), controls, std::move(namingToolsChanged));
	buildViewTab(addTab(tabs, moduleText("Settings.Tab.View")), controls);
	buildCompatibilityTab(addTab(tabs, moduleText("Settings.Tab.Compatibility")));
	buildAboutTab(addTab(tabs, moduleText("Settings.Tab.About")));
	layout->addWidget(tabs, 1);

	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, controls.dialog);
	// Close has the reject role, so it arrives as rejected. Hiding keeps the widgets alive, and
	// with them the pointers in the returned struct and whatever the fields hold.
	QObject::connect(buttons, &QDialogButtonBox::rejected, controls.dialog, &QDialog::hide);
	layout->addWidget(buttons, 0);
	keepReturnInFields(controls.dialog);
	return controls;
}
