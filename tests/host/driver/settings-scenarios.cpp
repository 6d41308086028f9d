// SPDX-License-Identifier: GPL-2.0-or-later
// The settings window worked as a user would, across an OBS restart and a
// switch of scene collection.
#include "dock-steps.hpp"
#include "run-steps.hpp"
#include "scenario.hpp"
#include "scenarios.hpp"
#include "ui-access.hpp"

#include <obs-frontend-api.h>
#include <obs.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>

namespace {

// Changes the plug-in's settings through the settings window, then checks that they were saved and
// come back. settingsChange() picks and types new values and polls the collection file until they
// have arrived. settingsRestored(), for a later start of OBS, expects those values in the window,
// then switches to the collection "Other" and expects different ones. Both rely on this pattern
// and on takesFolder(), and the labels they pick and expect must be kept in step by hand.
const QString changedPattern = QStringLiteral("{scene}_{clip}");

// Finds the control anew in the settings window at each call, so no pointer is kept across steps.
// The window has to be open by then.
template <typename T> T *control(const QString &accessibleName)
{
	return childWithAccessibleName<T>(settingsWindow(), accessibleName);
}

QComboBox *combo(const char *accessibleName)
{
	return control<QComboBox>(QString::fromUtf8(accessibleName));
}

// Tandrel's part of the collection file as OBS last wrote it.
QJsonObject savedTandrelState()
{
	QFile file(qEnvironmentVariable("TANDREL_COLLECTION_FILE"));
	// An unreadable file gives an empty object, as do broken JSON and a missing key below. A poll
	// that comes too early therefore just sees no match and tries again.
	if (!file.open(QIODevice::ReadOnly))
		return {};
	const QJsonObject collection = QJsonDocument::fromJson(file.readAll()).object();
	return collection.value(QStringLiteral("modules")).toObject().value(QStringLiteral("tandrel_v1")).toObject();
}

void checkShown(Scenario &s, const QString &what, const QString &actual, const QString &expected)
{
	s.saw(what, actual);
	s.checkEqual(QStringLiteral("%1 shows \"%2\"").arg(what, expected), actual, expected);
}

} // namespace

void settingsChange(Scenario &s)
{
	openTheDock(s);
	openSettings(s);
	s.act(QStringLiteral("change the recording settings"), [&s]() {
		s.check(QStringLiteral("open the Recording tab"),
			selectTab(settingsWindow(), QStringLiteral("Recording")));
		s.check(QStringLiteral("pick MPEG-TS"),
			chooseComboItem(combo("Recording file type"), QStringLiteral("MPEG-TS")));
		s.check(QStringLiteral("pick Silent"),
			chooseComboItem(combo("Audio for recordings"), QStringLiteral("Silent")));
		// A click toggles, so this switches the option off only if the box starts checked; the
		// wait for the saved state expects "follow" to be false.
		clickButton(control<QCheckBox>(QStringLiteral("Start and stop with OBS recording")));
		typeIntoField(control<QLineEdit>(QStringLiteral("Output folder")), takesFolder());
	});
	s.act(QStringLiteral("change the naming pattern"), [&s]() {
		s.check(QStringLiteral("open the Naming tab"), selectTab(settingsWindow(), QStringLiteral("Naming")));
		typeIntoField(control<QLineEdit>(QStringLiteral("Filename pattern")), changedPattern);
	});
	s.act(QStringLiteral("change the view"), [&s]() {
		s.check(QStringLiteral("open the View tab"), selectTab(settingsWindow(), QStringLiteral("View")));
		s.check(QStringLiteral("pick Standard"),
			chooseComboItem(combo("Dashboard size"), QStringLiteral("Standard")));
	});
	// The tab lays its widgets out once it is shown; click only then.
	s.step(QStringLiteral("the View tab is laid out"), []() {
		QCheckBox *previews = control<QCheckBox>(QStringLiteral("Show video previews"));
		return previews->isVisible() && previews->width() > 0;
	});
	s.act(QStringLiteral("switch video previews off"),
	      []() { clickButton(control<QCheckBox>(QStringLiteral("Show video previews"))); });
	s.step(QStringLiteral("the changes are saved with the scene collection"), []() {
		const QJsonObject saved = savedTandrelState();
		// A missing key must not pass. toInt() gives 0 for one, which matches neither 8 nor 1, and
		// the switches are compared with QJsonValue(false) because toBool() would read a missing
		// key as false too.
		return saved.value(QStringLiteral("file_type")).toInt() == 8 &&
		       saved.value(QStringLiteral("audio")).toInt() == 1 &&
		       saved.value(QStringLiteral("dashboard_size")).toInt() == 1 &&
		       saved.value(QStringLiteral("preview_video")) == QJsonValue(false) &&
		       saved.value(QStringLiteral("follow")) == QJsonValue(false) &&
		       saved.value(QStringLiteral("pattern")).toString() == changedPattern &&
		       saved.value(QStringLiteral("folder")).toString() == takesFolder();
	});
	// Reached only once the values above have matched, since a timeout ends the scenario. The file
	// is read afresh here.
	s.act(QStringLiteral("read the saved state"), [&s]() {
		s.saw(QStringLiteral("saved"),
		      QString::fromUtf8(QJsonDocument(savedTandrelState()).toJson(QJsonDocument::Compact)));
		s.check(QStringLiteral("the collection keeps its settings"), !savedTandrelState().isEmpty());
	});
}

void switchToOtherCollection(Scenario &s)
{
	// What the Scene Collection menu does when the user picks "Other".
	s.act(QStringLiteral("switch to the collection \"Other\""),
	      []() { obs_frontend_set_current_scene_collection("Other"); });
	// This tells that OBS names "Other" as current, not that the dock already shows its settings;
	// settingsRestored() waits for that separately.
	s.step(QStringLiteral("OBS has switched to \"Other\""), [&s]() {
		char *current = obs_frontend_get_current_scene_collection();
		const bool switched = current && QString::fromUtf8(current) == QStringLiteral("Other");
		// The frontend returns a string the caller owns, so it is freed whether or not the name
		// matched; bfree() accepts null.
		bfree(current);
		return switched;
	});
}

void settingsRestored(Scenario &s)
{
	openTheDock(s);
	openSettings(s);
	s.act(QStringLiteral("read the settings after the restart"), [&s]() {
		checkShown(s, QStringLiteral("File type"), combo("Recording file type")->currentText(),
			   QStringLiteral("MPEG-TS"));
		checkShown(s, QStringLiteral("Audio"), combo("Audio for recordings")->currentText(),
			   QStringLiteral("Silent"));
		checkShown(s, QStringLiteral("Card size"), combo("Dashboard size")->currentText(),
			   QStringLiteral("Standard"));
		checkShown(s, QStringLiteral("Naming pattern"),
			   control<QLineEdit>(QStringLiteral("Filename pattern"))->text(), changedPattern);
		checkShown(s, QStringLiteral("Output folder"),
			   control<QLineEdit>(QStringLiteral("Output folder"))->text(), takesFolder());
		s.check(QStringLiteral("previews stay off"),
			!control<QCheckBox>(QStringLiteral("Show video previews"))->isChecked());
		// settingsChange() does not touch the meters, so this catches a restore that switches off
		// more than was changed.
		s.check(QStringLiteral("meters stay on"),
			control<QCheckBox>(QStringLiteral("Show audio meters"))->isChecked());
		s.check(QStringLiteral("follow stays off"),
			!control<QCheckBox>(QStringLiteral("Start and stop with OBS recording"))->isChecked());
	});
	switchToOtherCollection(s);
	// "FLV" differs from the "MPEG-TS" shown before the switch, so the first collection's values
	// cannot end this wait early.
	s.step(QStringLiteral("the other collection's settings are shown"), []() {
		return dock()->isEnabled() && combo("Recording file type")->currentText() == QStringLiteral("FLV");
	});
	s.act(QStringLiteral("read the other collection's settings"), [&s]() {
		// The values expected from here on differ from those settingsChange() chose ("Silent",
		// "{scene}_{clip}", "Standard", previews off), so a setting carried over from the first
		// collection fails its check.
		checkShown(s, QStringLiteral("Audio"), combo("Audio for recordings")->currentText(),
			   QStringLiteral("OBS audio track 1"));
		checkShown(s, QStringLiteral("Naming pattern"),
			   control<QLineEdit>(QStringLiteral("Filename pattern"))->text(),
			   QStringLiteral("{source}_other"));
		checkShown(s, QStringLiteral("Card size"), combo("Dashboard size")->currentText(),
			   QStringLiteral("Compact"));
		s.check(QStringLiteral("previews are on again"),
			control<QCheckBox>(QStringLiteral("Show video previews"))->isChecked());
	});
}
