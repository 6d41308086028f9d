// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings-dialog.hpp"

#include "files/naming-pattern.hpp"
#include "files/naming-tools.hpp"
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

constexpr int maxPatternLength = 256;
const char *const makerName = "Tandrel contributors";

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
	box->setChecked(true);
	return box;
}

void buildRecordingTab(QFormLayout *form, SettingsControls &controls)
{
	auto *folderRow = new QHBoxLayout();
	controls.folder = new QLineEdit(QDir::toNativeSeparators(defaultOutputFolder()));
	controls.folder->setAccessibleName(QStringLiteral("Output folder"));
	controls.browse = new QPushButton(QStringLiteral("Browse…"));
	controls.open = new QPushButton(QStringLiteral("Open"));
	folderRow->addWidget(controls.folder, 1);
	folderRow->addWidget(controls.browse, 0);
	folderRow->addWidget(controls.open, 0);
	form->addRow(QStringLiteral("Output folder"), folderRow);

	controls.audio = comboBox(QStringLiteral("Audio for recordings"),
				  {QStringLiteral("Scene or source audio"), QStringLiteral("Silent"),
				   QStringLiteral("OBS audio track 1")});
	form->addRow(QStringLiteral("Audio"), controls.audio);

	controls.encoder = new QComboBox();
	controls.encoder->setAccessibleName(QStringLiteral("Recording encoder"));
	controls.encoder->setToolTip(
		QStringLiteral("Use OBS recording encoder settings for the independent ISO video and audio."));
	controls.encoder->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
	controls.encoder->setMinimumContentsLength(16);
	controls.encoder->addItem(QStringLiteral("Match OBS recording"), 3);
	controls.encoder->addItem(QStringLiteral("Software (x264)"), 1);
	form->addRow(QStringLiteral("Encoder"), controls.encoder);

	controls.fileType =
		comboBox(QStringLiteral("Recording file type"),
			 {QStringLiteral("MKV"), QStringLiteral("MP4 (fragmented)"), QStringLiteral("MOV (fragmented)"),
			  QStringLiteral("Hybrid MP4"), QStringLiteral("Hybrid MOV"), QStringLiteral("MP4 (standard)"),
			  QStringLiteral("MOV (standard)"), QStringLiteral("FLV"), QStringLiteral("MPEG-TS"),
			  QStringLiteral("HLS (.m3u8 + .ts)"), QStringLiteral("Match OBS recording")});
	controls.fileType->setCurrentIndex(10);
	form->addRow(QStringLiteral("File type"), controls.fileType);

	controls.follow = checkBox(QStringLiteral("Start and stop with OBS recording"),
				   QStringLiteral("Start and stop with OBS recording"));
	form->addRow(controls.follow);
}

void buildNamingTab(QFormLayout *form, SettingsControls &controls, std::function<void()> namingToolsChanged)
{
	controls.pattern = new QLineEdit(defaultNamingPattern());
	controls.pattern->setAccessibleName(QStringLiteral("Filename pattern"));
	controls.pattern->setPlaceholderText(defaultNamingPattern());
	controls.pattern->setMaxLength(maxPatternLength);
	form->addRow(QStringLiteral("Naming pattern"), controls.pattern);

	controls.namingTools = createNamingTools(controls.pattern, std::move(namingToolsChanged));
	form->addRow(controls.namingTools);

	controls.example = new QLabel();
	controls.example->setWordWrap(true);
	controls.example->setTextFormat(Qt::PlainText);
	controls.example->setTextInteractionFlags(Qt::TextSelectableByMouse);
	form->addRow(QStringLiteral("Example"), controls.example);
}

void buildViewTab(QFormLayout *form, SettingsControls &controls)
{
	controls.cardSize = comboBox(QStringLiteral("Dashboard size"),
				     {QStringLiteral("Compact"), QStringLiteral("Standard"), QStringLiteral("Large")});
	form->addRow(QStringLiteral("Card size"), controls.cardSize);
	controls.previews = checkBox(QStringLiteral("Video previews"), QStringLiteral("Show video previews"),
				     QStringLiteral("Show live thumbnails in the dashboard"));
	form->addRow(controls.previews);
	controls.meters = checkBox(QStringLiteral("Audio meters"), QStringLiteral("Show audio meters"),
				   QStringLiteral("Show audio levels in the dashboard. Recording audio is unchanged."));
	form->addRow(controls.meters);
}

// Only what the project's own test suite runs against is claimed: the build
// records that system and OBS version when it is made in the test
// environment, and says nothing was tested otherwise.
void buildCompatibilityTab(QFormLayout *form)
{
	form->addRow(QStringLiteral("Your OBS version"), new QLabel(QString::fromUtf8(obs_get_version_string())));
	const QString testedSystem = QStringLiteral(TANDREL_TESTED_SYSTEM);
	if (testedSystem.isEmpty()) {
		form->addRow(new QLabel(QStringLiteral("This build was not made in Tandrel's test environment.")));
		return;
	}
	form->addRow(new QLabel(QStringLiteral("Tested OBS Studio versions")));
	form->addRow(testedSystem, new QLabel(QStringLiteral(TANDREL_TESTED_OBS_VERSION)));
}

// The project has no public home yet, so the tab names no website.
void buildAboutTab(QFormLayout *form)
{
	form->addRow(new QLabel(QStringLiteral("Tandrel for OBS Studio")));
	form->addRow(QStringLiteral("Developer"), new QLabel(QString::fromUtf8(makerName)));
	form->addRow(QStringLiteral("Version"), new QLabel(QStringLiteral(TANDREL_VERSION)));
}

// In a dialog, Return presses the "default" button, and Qt makes every push
// button a candidate: Return in the pattern field would open the folder
// chooser or insert a token. Return only finishes the edit here.
void keepReturnInFields(QWidget *dialog)
{
	const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
	for (QPushButton *button : buttons) {
		button->setAutoDefault(false);
		button->setDefault(false);
	}
}

} // namespace

QString defaultOutputFolder()
{
	QString base = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
	if (base.isEmpty())
		base = QDir::homePath();
	return QDir(base).filePath(QStringLiteral("Tandrel"));
}

SettingsControls buildSettingsDialog(QWidget *parent, std::function<void()> namingToolsChanged)
{
	SettingsControls controls;
	controls.dialog = new ToolDialog(parent);
	controls.dialog->setObjectName(QStringLiteral("tandrelSettings"));
	controls.dialog->setWindowTitle(QStringLiteral("Tandrel Settings"));
	controls.dialog->resize(500, 305);

	auto *layout = new QVBoxLayout(controls.dialog);
	auto *tabs = new QTabWidget(controls.dialog);
	buildRecordingTab(addTab(tabs, QStringLiteral("Recording")), controls);
	buildNamingTab(addTab(tabs, QStringLiteral("Naming")), controls, std::move(namingToolsChanged));
	buildViewTab(addTab(tabs, QStringLiteral("View")), controls);
	buildCompatibilityTab(addTab(tabs, QStringLiteral("Compatibility")));
	buildAboutTab(addTab(tabs, QStringLiteral("About")));
	layout->addWidget(tabs, 1);

	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, controls.dialog);
	QObject::connect(buttons, &QDialogButtonBox::rejected, controls.dialog, &QDialog::hide);
	layout->addWidget(buttons, 0);
	keepReturnInFields(controls.dialog);
	return controls;
}
