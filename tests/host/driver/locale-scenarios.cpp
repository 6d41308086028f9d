// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's texts in another language, read from its locale files in the
// real host.
#include "scenarios.hpp"

#include "dock-steps.hpp"
#include "scenario.hpp"
#include "ui-access.hpp"

#include <obs-module.h>
#include <obs.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>

namespace {

// Finds the button by its accessible name, which callers give in English even where the visible
// text is translated, so the lookup does not depend on the text under check. A missing button
// reads as an empty string and fails the comparison instead of being dereferenced.
void checkButtonText(Scenario &s, const QString &accessibleName, const QString &text)
{
	QPushButton *button = childWithAccessibleName<QPushButton>(dock(), accessibleName);
	s.saw(QStringLiteral("button %1").arg(accessibleName), button ? button->text() : QStringLiteral("(none)"));
	s.checkEqual(QStringLiteral("button \"%1\" reads \"%2\"").arg(accessibleName, text),
		     button ? button->text() : QString(), text);
}

// Returns the description of the first hotkey whose internal name equals the given one, or an
// empty string when OBS has none by that name.
QString hotkeyDescription(const char *name)
{
	// OBS takes a plain function pointer here, so the lambda cannot capture: the wanted name goes
	// in and the description comes out through this one struct.
	struct Search {
		const char *name;
		QString description;
	} search{name, QString()};
	obs_enum_hotkeys(
		[](void *data, obs_hotkey_id, obs_hotkey_t *key) {
			auto *found = static_cast<Search *>(data);
			// True goes on to the next hotkey, false ends the enumeration.
			if (qstrcmp(obs_hotkey_get_name(key), found->name) != 0)
				return true;
			found->description = QString::fromUtf8(obs_hotkey_get_description(key));
			return false;
		},
		&search);
	return search.description;
}

} // namespace

// OBS runs in a language it has no texts of its own for (tests/host/locale/
// xx-XX.ini beside the plug-in's English file): what that file translates
// shows translated, in the dock, the settings window, OBS's hotkey list and
// OBS's module list; every other text stays English.
void translatedDock(Scenario &s)
{
	openTheDock(s);
	s.act(QStringLiteral("read the dock, the hotkeys and the module"), [&s]() {
		checkButtonText(s, QStringLiteral("Start or stop ISO recordings"),
				QStringLiteral("Lancer les enregistrements ISO"));
		checkButtonText(s, QStringLiteral("Recording settings"), QStringLiteral("Réglages"));
		checkButtonText(s, QStringLiteral("Add scenes or sources"), QStringLiteral("+ Add"));
		// The counter is asked for by its English word and answers with the text on show, so
		// "Selected" gives "0 sélectionnés" while "Recording" below stays English.
		s.checkEqual(QStringLiteral("the translated counter"), counterText(QStringLiteral("Selected")),
			     QStringLiteral("0 sélectionnés"));
		s.checkEqual(QStringLiteral("an untranslated counter"), counterText(QStringLiteral("Recording")),
			     QStringLiteral("0 Recording"));
		QLabel *empty = childWithText<QLabel>(
			dock(), QStringLiteral("Ajoutez avec + Add les scènes et les sources à enregistrer."));
		// A label that exists but is hidden does not pass.
		s.check(QStringLiteral("the translated empty-state text is shown"), empty && empty->isVisible());
		s.checkEqual(QStringLiteral("the start hotkey's translated description"),
			     hotkeyDescription("tandrel.StartIso"),
			     QStringLiteral("Lancer les enregistrements ISO (raccourci)"));
		s.checkEqual(QStringLiteral("the stop hotkey's English description"),
			     hotkeyDescription("tandrel.StopIso"), QStringLiteral("Stop ISO recordings"));
		obs_module_t *module = obs_get_module("tandrel");
		// Without the module the null pointer becomes an empty string, so the comparison fails
		// rather than crashes.
		s.checkEqual(QStringLiteral("the module's translated description"),
			     QString::fromUtf8(module ? obs_get_module_description(module) : nullptr),
			     QStringLiteral("Des enregistrements séparés des scènes et des sources choisies."));
	});
	s.act(QStringLiteral("click Settings"), []() {
		clickButton(childWithAccessibleName<QPushButton>(dock(), QStringLiteral("Recording settings")));
	});
	s.step(QStringLiteral("the settings window opens with its translated title"), []() {
		QDialog *settings = settingsWindow();
		// Tested on each pass, so a window not there yet only means waiting.
		return settings && settings->isVisible() &&
		       settings->windowTitle() == QStringLiteral("Réglages de Tandrel");
	});
	s.act(QStringLiteral("press Escape in the settings window"),
	      []() { QTest::keyClick(settingsWindow(), Qt::Key_Escape); });
	s.step(QStringLiteral("the settings window closes"), []() { return !settingsWindow()->isVisible(); });
}
