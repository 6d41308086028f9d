// SPDX-License-Identifier: GPL-2.0-or-later
#include "dock.hpp"

#include "compact-style.hpp"
#include "elided-label.hpp"
#include "text/module-text.hpp"
#include "painted-icons.hpp"
#include "tool-dialog.hpp"

#include <obs-frontend-api.h>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Builds the dock's widgets, wires them to the recording controller and opens the settings dialog.
// The constructor appends header, counters, page stack and bottom rows to one main layout, so the
// order of the builder calls is the order on screen, and it makes connections only after the
// widgets they use exist. From then on clicks become calls on the controller, the controller's
// signals come back as renders of the dashboard, and a repeating timer drives the live view.
// Showing, hiding and destroying the dock each tell the controller whether anyone is looking.
constexpr int liveViewIntervalMs = 40;

QPushButton *compactButton(const QString &text, const QString &accessibleName, QWidget *parent)
{
	auto *button = new QPushButton(text, parent);
	button->setAccessibleName(accessibleName);
	button->setStyleSheet(compactButtonStyle());
	return button;
}

QLabel *counterLabel(const QString &accessibleName, QWidget *parent)
{
	auto *label = new QLabel(parent);
	label->setAccessibleName(accessibleName);
	label->setAlignment(Qt::AlignCenter);
	label->setStyleSheet(
		QStringLiteral("QLabel { background: palette(base); border-radius: 4px; padding: 2px 3px; }"));
	return label;
}

} // namespace

// The main window is kept as a function, so it is looked up at each use instead of being fixed
// when the dock is built.
Dock::Dock(RecordingController &controller, QWidget *parent)
    : QWidget(parent), hostMainWindow([]() { return static_cast<QWidget *>(obs_frontend_get_main_window()); }),
      control(controller), recordIcon(paintRecordIcon()), pausedIcon(paintPausedIcon())
{
	setObjectName(QStringLiteral("tandrel"));
	// No host mixer is known yet: the dock's own palette and font.
	meterStyle = readMeterStyle(nullptr, this);

	auto *main = new QVBoxLayout(this);
	main->setContentsMargins(6, 5, 6, 5);
	main->setSpacing(4);
	buildHeader(main);
	buildSummary(main);
	buildPages(main);
	// Built before buildBottom() connects the settings button, because showSettings() uses
	// settings.dialog without a null check.
	settings = buildSettingsDialog(this, [this]() { control.saveSettingsNow(); });
	buildBottom(main);
	connectSettings();
	connectController();
	startTimers();
	refreshEncoderChoices();

	// Disabling the dock disables its child widgets with it, so nothing in it can be clicked until
	// the controller has loaded.
	setEnabled(control.isLoaded());
	refreshNamingPreview();
	// Signals report later changes only, so the state the controller already holds is drawn once
	// here.
	renderDashboard(control.snapshot());
}

// The dock is freed before the controller (OBS frees its window first), and
// its connections go with it.
Dock::~Dock()
{
	// When QWidget's own destructor runs, the hideEvent() override of this class can no longer be
	// reached, so the controller is told here.
	control.setViewShown(false);
}

void Dock::connectController()
{
	connect(&control, &RecordingController::dashboardChanged, this,
		[this](const DashboardSnapshot &snapshot) { renderDashboard(snapshot); });
	connect(&control, &RecordingController::namingChanged, this, [this]() { refreshNamingPreview(); });
	connect(&control, &RecordingController::settingsChanged, this, [this]() {
		if (!applyingSettings)
			showSettingsValues();
	});
	// The controller took a collection's data: pages opened on the last
	// one's close, and the cards follow the new one.
	connect(&control, &RecordingController::collectionLoaded, this, [this]() {
		closePage();
		// Syncs from the controller's current snapshot at once instead of waiting for the next
		// dashboardChanged.
		syncDashboard(control.snapshot().cards);
	});
	connect(&control, &RecordingController::hostEventArriving, this,
		[this](int event) { prepareForHostEvent(event); });
}

void Dock::showEvent(QShowEvent *event)
{
	QWidget::showEvent(event);
	control.setViewShown(true);
}

void Dock::hideEvent(QHideEvent *event)
{
	QWidget::hideEvent(event);
	control.setViewShown(false);
}

void Dock::buildHeader(QVBoxLayout *main)
{
	auto *header = new QHBoxLayout();
	header->setSpacing(5);

	addButton = compactButton(moduleText("Dock.Add"), moduleText("Dock.Add.Accessible"), this);
	header->addWidget(addButton, 0);
	header->addWidget(new QLabel(moduleText("Dock.Naming"), this), 0);

	defaultNamingLabel = new ElidedLabel(this);
	defaultNamingLabel->setObjectName(QStringLiteral("tandrelDefaultNaming"));
	defaultNamingLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
	// The one stretching item in the row: it takes the width the button and caption leave, and
	// elides its text when that is too little.
	header->addWidget(defaultNamingLabel, 1);

	main->addLayout(header, 0);
}

void Dock::buildSummary(QVBoxLayout *main)
{
	auto *summary = new QHBoxLayout();
	summary->setSpacing(4);
	// The order fixes what each index of counterLabels means: 0 selected, 1 recording, 2
	// attention. Code that fills the labels has to follow it.
	const std::array<QString, 3> names = {moduleText("Dock.Counter.Selected"), moduleText("Dock.Counter.Recording"),
					      moduleText("Dock.Counter.Attention")};
	for (size_t i = 0; i < names.size(); i++) {
		counterLabels[i] = counterLabel(names[i], this);
		summary->addWidget(counterLabels[i], 1);
	}
	main->addLayout(summary, 0);
}

void Dock::buildPages(QVBoxLayout *main)
{
	pageStack = new QStackedWidget(this);

	auto *scroll = new QScrollArea(pageStack);
	dashboardScroll = scroll;
	scroll->setFrameShape(QFrame::NoFrame);
	// The dashboard widget follows the width of the viewport; with the horizontal bar off,
	// anything wider would be cut off.
	scroll->setWidgetResizable(true);
	scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

	dashboardPage = new QWidget(scroll);
	dashboardLayout = new QVBoxLayout(dashboardPage);
	dashboardLayout->setContentsMargins(0, 0, 2, 0);
	dashboardLayout->setSpacing(4);

	emptyLabel = new QLabel(moduleText("Dock.Empty"), dashboardPage);
	emptyLabel->setWordWrap(true);
	emptyLabel->setAlignment(Qt::AlignCenter);
	dashboardLayout->addWidget(emptyLabel);
	// The stretch takes the spare height and keeps what stands before it at the top; a widget
	// added after it would sink to the bottom.
	dashboardLayout->addStretch(1);

	// The scroll area takes ownership of the page here, once the page has its layout.
	scroll->setWidget(dashboardPage);
	pageStack->addWidget(scroll);
	main->addWidget(pageStack, 1);
}

void Dock::buildBottom(QVBoxLayout *main)
{
	auto *bottom = new QHBoxLayout();
	startButton = compactButton(moduleText("Dock.Start"), moduleText("Dock.Start.Accessible"), this);
	// Beside the run's own control, as it is needed while the run goes.
	markerButton = compactButton(moduleText("Dock.AddMarker"), moduleText("Dock.AddMarker.Accessible"), this);
	markerButton->setEnabled(false);
	settingsButton = compactButton(moduleText("Dock.Settings"), moduleText("Dock.Settings.Accessible"), this);
	settingsButton->setToolTip(moduleText("Dock.Settings.ToolTip"));
	bottom->addWidget(startButton, 1);
	bottom->addWidget(markerButton, 0);
	bottom->addWidget(settingsButton, 0);
	main->addLayout(bottom, 0);

	freeSpaceLabel = new QLabel(this);
	freeSpaceLabel->setObjectName(QStringLiteral("tandrelFreeSpace"));
	freeSpaceLabel->setWordWrap(true);
	freeSpaceLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
	freeSpaceLabel->hide();
	main->addWidget(freeSpaceLabel, 0);

	statusLabel = new QLabel(this);
	statusLabel->setWordWrap(true);
	statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
	main->addWidget(statusLabel, 0);

	// addButton comes from buildHeader(), which therefore has to run before this method.
	connect(addButton, &QPushButton::clicked, this, [this]() { openPicker(); });
	connect(startButton, &QPushButton::clicked, this, [this]() { onStartClicked(); });
	connect(markerButton, &QPushButton::clicked, this, [this]() { control.addMarker(QString()); });
	connect(settingsButton, &QPushButton::clicked, this, [this]() { showSettings(); });
}

void Dock::startTimers()
{
	liveViewTimer = new QTimer(this);
	connect(liveViewTimer, &QTimer::timeout, this, [this]() { liveViewTick(); });
	// The timer repeats, at up to 25 ticks a second (1000 / 40). Neither showEvent() nor
	// hideEvent() touches it.
	liveViewTimer->start(liveViewIntervalMs);
}

// One dialog is reused for every opening. A minimized window would stay minimized after show(),
// hence showNormal(); raising and activating bring forward a dialog that is already open behind
// others.
void Dock::showSettings()
{
	if (settings.dialog->isMinimized())
		settings.dialog->showNormal();
	else
		settings.dialog->show();
	settings.dialog->raise();
	settings.dialog->activateWindow();
}
