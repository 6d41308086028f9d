// SPDX-License-Identifier: GPL-2.0-or-later
// The OBS hotkeys "Start ISO recordings" and "Stop ISO recordings": found in
// libobs by name, bound and pressed through libobs with the dock hidden, set
// in OBS's own Settings > Hotkeys, kept in the profile across a restart and
// kept apart between profiles.
#include "dock-steps.hpp"
#include "run-steps.hpp"
#include "scenario.hpp"
#include "scenarios.hpp"
#include "ui-access.hpp"

#include <obs-frontend-api.h>
#include <obs.h>
#include <util/config-file.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

// Both names serve two look-ups: findHotkey compares them with the names registered in libobs, and
// storedBindings uses them as keys under [Hotkeys] in basic.ini. A different spelling here would
// make both come back empty-handed.
const QString startName = QStringLiteral("tandrel.StartIso");
const QString stopName = QStringLiteral("tandrel.StopIso");

// The defaults stand for "not found": a search without a match leaves the id at
// OBS_INVALID_HOTKEY_ID, which hotkeysRun tests before it binds a key.
struct FoundHotkey {
	obs_hotkey_id id = OBS_INVALID_HOTKEY_ID;
	QString description;
	bool frontend = false;
};

// libobs takes a plain C callback, so the lambda captures nothing and gets its state through the
// data pointer. The enumeration is over before obs_enum_hotkeys returns, so that state can live on
// the stack.
FoundHotkey findHotkey(const QString &name)
{
	struct Search {
		QByteArray name;
		FoundHotkey found;
	} search{name.toUtf8(), {}};
	obs_enum_hotkeys(
		[](void *data, obs_hotkey_id id, obs_hotkey_t *key) {
			auto *s = static_cast<Search *>(data);
			// QByteArray compares the characters here, not the pointers. Returning true moves on
			// to the next hotkey; false further down ends the enumeration at the first match.
			if (s->name != obs_hotkey_get_name(key))
				return true;
			s->found = {id, QString::fromUtf8(obs_hotkey_get_description(key)),
				    obs_hotkey_get_registerer_type(key) == OBS_HOTKEY_REGISTERER_FRONTEND};
			return false;
		},
		&search);
	return search.found;
}

// The modifiers are added in a fixed order, so equal combinations give equal text: control and
// shift with "OBS_KEY_F9" become "Ctrl+Shift+OBS_KEY_F9", and no modifiers leave just
// "OBS_KEY_F9". Bindings from libobs and from the profile file both pass through here, so one
// expected string fits either source.
QString comboText(bool control, bool shift, bool alt, const QString &key)
{
	QStringList parts;
	if (control)
		parts.append(QStringLiteral("Ctrl"));
	if (shift)
		parts.append(QStringLiteral("Shift"));
	if (alt)
		parts.append(QStringLiteral("Alt"));
	parts.append(key);
	return parts.join(QLatin1Char('+'));
}

QString comboText(obs_key_combination_t combo)
{
	// Each mask leaves a nonzero value when its modifier is set, which converts to true.
	// obs_key_to_name gives the identifier style that the profile's JSON also uses, such as
	// OBS_KEY_F10.
	return comboText(combo.modifiers & INTERACT_CONTROL_KEY, combo.modifiers & INTERACT_SHIFT_KEY,
			 combo.modifiers & INTERACT_ALT_KEY, QString::fromUtf8(obs_key_to_name(combo.key)));
}

// The key combinations libobs holds for a hotkey, as "Ctrl+Shift+OBS_KEY_F9".
QString bindingsOf(const QString &name)
{
	struct Search {
		obs_hotkey_id id;
		QStringList combos;
	} search{findHotkey(name).id, {}};
	// libobs enumerates the bindings of every hotkey, so the callback picks out those with the
	// wanted id. It returns true even after a match, because one hotkey may have several bindings.
	// The result is empty when nothing is bound, and also when the name was not found, so an empty
	// text alone does not prove that the hotkey exists.
	obs_enum_hotkey_bindings(
		[](void *data, size_t, obs_hotkey_binding_t *binding) {
			auto *s = static_cast<Search *>(data);
			if (obs_hotkey_binding_get_hotkey_id(binding) == s->id)
				s->combos.append(comboText(obs_hotkey_binding_get_key_combination(binding)));
			return true;
		},
		&search);
	return search.combos.join(QStringLiteral(", "));
}

obs_key_combination_t ctrlShift(obs_key_t key)
{
	return {INTERACT_CONTROL_KEY | INTERACT_SHIFT_KEY, key};
}

void bind(const QString &name, obs_key_combination_t combo)
{
	// Loading bindings replaces those the hotkey had, so after this call the given combination is
	// its only one. That is why binding stop to F8 later leaves no trace of F10.
	obs_hotkey_load_bindings(findHotkey(name).id, &combo, 1);
}

// A key pressed and let go, as libobs's hotkey thread reports one.
void press(obs_key_combination_t combo)
{
	// The release must follow the press: libobs treats the binding as held until then, and a
	// further press of a held hotkey would not trigger it again.
	obs_hotkey_inject_event(combo, true);
	obs_hotkey_inject_event(combo, false);
}

QString profileFile(const QString &profileDir)
{
	return qEnvironmentVariable("HOME") +
	       QStringLiteral("/.config/obs-studio/basic/profiles/%1/basic.ini").arg(profileDir);
}

// The bindings a profile's basic.ini holds for a hotkey under [Hotkeys],
// read from disk as OBS reads them; "(no entry)" when there is none.
QString storedBindings(const QString &profileDir, const QString &name)
{
	config_t *config = nullptr;
	// CONFIG_OPEN_EXISTING makes a missing file an error instead of creating one. Opening the file
	// anew on each call shows what has really been saved, not what OBS holds in memory.
	if (config_open(&config, profileFile(profileDir).toUtf8().constData(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
		return QStringLiteral("(no file)");
	const char *value = config_get_string(config, "Hotkeys", name.toUtf8().constData());
	// The string belongs to the config object, so it is copied before config_close frees it.
	const QString json = value ? QString::fromUtf8(value) : QString();
	config_close(config);
	if (json.isEmpty())
		return QStringLiteral("(no entry)");
	QStringList combos;
	// The entry is a JSON object with a "bindings" array. An element with control and shift true
	// and key "OBS_KEY_F9" becomes "Ctrl+Shift+OBS_KEY_F9"; a modifier that is left out reads as
	// false. An entry whose array is empty gives an empty text, which differs from "(no entry)".
	const QJsonArray bindings =
		QJsonDocument::fromJson(json.toUtf8()).object().value(QStringLiteral("bindings")).toArray();
	for (const QJsonValue &binding : bindings) {
		const QJsonObject b = binding.toObject();
		combos.append(comboText(
			b.value(QStringLiteral("control")).toBool(), b.value(QStringLiteral("shift")).toBool(),
			b.value(QStringLiteral("alt")).toBool(), b.value(QStringLiteral("key")).toString()));
	}
	return combos.join(QStringLiteral(", "));
}

QString currentProfile()
{
	// The frontend hands over an allocated string, which the caller must release with bfree once
	// it has been copied.
	char *name = obs_frontend_get_current_profile();
	const QString profile = QString::fromUtf8(name);
	bfree(name);
	return profile;
}

// The dialog may exist without being shown, so both are tested. The dock itself must already
// exist.
bool confirmationShown()
{
	auto *dialog = dock()->findChild<QDialog *>(QStringLiteral("tandrelStartConfirmation"));
	return dialog && dialog->isVisible();
}

// Requires the counter and the button to agree. It serves both as a condition to wait for and as
// the test that a press left a running recording alone.
bool oneClipRecords()
{
	return counterText(QStringLiteral("Recording")) == QStringLiteral("1 Recording") &&
	       startButton()->text() == QStringLiteral("Stop ISO recordings");
}

bool idle()
{
	return startButton()->text() == QStringLiteral("Start ISO recordings");
}

void hideTheDock(Scenario &s)
{
	s.act(QStringLiteral("close the dock"), []() {
		// Hiding means closing the frame around the dock, not the dock widget itself, so the walk
		// goes up through the parents to the nearest QDockWidget and stops there.
		for (QWidget *up = dock(); up; up = up->parentWidget()) {
			if (auto *frame = qobject_cast<QDockWidget *>(up)) {
				frame->close();
				break;
			}
		}
	});
	s.step(QStringLiteral("the dock is hidden"), []() { return !dock()->isVisible(); });
}

// A hotkey press that must change nothing: after a while, still `idle` or
// still one clip recording, and no confirmation asked for.
void pressAndExpectNoChange(Scenario &s, const QString &what, obs_key_combination_t combo, bool recording)
{
	// A press without effect gives no event to wait for, so a fixed pause separates the press from
	// the checks. Checking at once could pass before a wrongly accepted press had acted.
	s.act(what, [combo]() { press(combo); });
	waitSeconds(s, QStringLiteral("give the press time to act"), 800);
	// The state is read when this step runs, not when the scenario is built. `what` and
	// `recording` are captured by value because this function has returned by then.
	s.act(QStringLiteral("nothing changed after: %1").arg(what), [&s, what, recording]() {
		s.check(QStringLiteral("%1: the run is as it was").arg(what), recording ? oneClipRecords() : idle(),
			startButton()->text());
		s.check(QStringLiteral("%1: no confirmation").arg(what), !confirmationShown());
	});
}

// Counts all recordings in the folder, so `expectedFiles` is a running total: 1 after the first
// session's take, 2 after the one made following the restart.
void checkNewTake(Scenario &s, const QString &what, int expectedFiles)
{
	s.act(what, [&s, what, expectedFiles]() {
		const QStringList takes = recordingsIn(takesFolder());
		s.saw(QStringLiteral("ISO folder"), takes.join(QStringLiteral(", ")));
		s.check(QStringLiteral("%1: %2 file(s) in the folder").arg(what).arg(expectedFiles),
			takes.size() == expectedFiles, takes.join(QStringLiteral(", ")));
		for (const QString &file : takes) {
			const QString streams = probe(QDir(takesFolder()).filePath(file));
			// The space after "h264" makes the whole first word match, not merely a name that
			// begins the same way.
			s.check(QStringLiteral("%1 is playable H.264").arg(file),
				streams.startsWith(QStringLiteral("h264 ")), streams);
		}
	});
}

// OBS's Settings window runs its own modal loop: open it from a timer, so
// that the scenario's steps go on inside that loop.
void openObsSettings(Scenario &s)
{
	s.act(QStringLiteral("open OBS's Settings"), []() {
		QTimer::singleShot(0, hostMainWindow(), []() {
			auto *action = hostMainWindow()->findChild<QAction *>(QStringLiteral("action_Settings"));
			if (action)
				action->trigger();
		});
	});
	s.step(QStringLiteral("OBS's Settings window opens"), []() {
		auto *settings = hostMainWindow()->findChild<QDialog *>(QStringLiteral("OBSBasicSettings"));
		return settings && settings->isVisible();
	});
}

QDialog *obsSettings()
{
	// Looked up anew on each call, so no pointer outlives the window. Callers must expect null as
	// well as a dialog that exists but is hidden.
	return hostMainWindow()->findChild<QDialog *>(QStringLiteral("OBSBasicSettings"));
}

// The key field in the row that Settings > Hotkeys labels `description`.
QLineEdit *hotkeyField(const QString &description)
{
	QDialog *settings = obsSettings();
	if (!settings)
		return nullptr;
	const QList<QLabel *> labels = settings->findChildren<QLabel *>();
	for (QLabel *label : labels) {
		// The same text may appear on labels elsewhere in the window, so a match counts only if
		// its parent is laid out as a form; otherwise the search goes on.
		if (label->text() != description || !label->parentWidget())
			continue;
		auto *form = qobject_cast<QFormLayout *>(label->parentWidget()->layout());
		if (!form)
			continue;
		// The row stays -1 when the label is not placed directly in this form, and the field is
		// then treated as absent.
		int row = -1;
		QFormLayout::ItemRole role;
		form->getWidgetPosition(label, &row, &role);
		QLayoutItem *field = row < 0 ? nullptr : form->itemAt(row, QFormLayout::FieldRole);
		// The form's field cell holds a container, and the line edit sits somewhere inside it.
		// findChild returns the first one, or null if there is none.
		if (field && field->widget())
			return field->widget()->findChild<QLineEdit *>();
	}
	return nullptr;
}

} // namespace

// The hotkeys set up in the first OBS session: both are found by name with
// their texts, bound through libobs, and start and stop an ISO-only run
// while the dock is hidden; presses that the dock's commands would refuse
// change nothing.
void hotkeysRun(Scenario &s)
{
	// These calls only queue steps; the lambdas run later, in this order. The folder and the
	// single source are set up before the dock is hidden, and one source is what makes
	// oneClipRecords fit the run.
	openTheDock(s);
	setFolderAndPattern(s);
	addWithThePicker(s, {QStringLiteral("Backdrop")});
	hideTheDock(s);
	s.act(QStringLiteral("find the hotkeys and bind them"), [&s]() {
		const FoundHotkey start = findHotkey(startName);
		const FoundHotkey stop = findHotkey(stopName);
		s.check(QStringLiteral("both hotkeys are registered"),
			start.id != OBS_INVALID_HOTKEY_ID && stop.id != OBS_INVALID_HOTKEY_ID);
		s.check(QStringLiteral("both are OBS frontend hotkeys"), start.frontend && stop.frontend);
		s.checkEqual(QStringLiteral("start hotkey's description"), start.description,
			     QStringLiteral("Start ISO recordings"));
		s.checkEqual(QStringLiteral("stop hotkey's description"), stop.description,
			     QStringLiteral("Stop ISO recordings"));
		// The two texts are joined so that one comparison covers both hotkeys: the sum is empty
		// only if each part is. It must come before the first bind.
		s.checkEqual(QStringLiteral("a new profile binds nothing"),
			     bindingsOf(startName) + bindingsOf(stopName), QString());
		bind(startName, ctrlShift(OBS_KEY_F9));
		bind(stopName, ctrlShift(OBS_KEY_F10));
		s.checkEqual(QStringLiteral("start is bound"), bindingsOf(startName),
			     QStringLiteral("Ctrl+Shift+OBS_KEY_F9"));
	});
	pressAndExpectNoChange(s, QStringLiteral("press stop with nothing recording"), ctrlShift(OBS_KEY_F10), false);
	pressAndExpectNoChange(s, QStringLiteral("press a combination bound to nothing"), ctrlShift(OBS_KEY_F11),
			       false);
	s.act(QStringLiteral("press the start hotkey"), []() { press(ctrlShift(OBS_KEY_F9)); });
	s.step(QStringLiteral("an ISO run records"), oneClipRecords, 15000);
	s.act(QStringLiteral("an ISO-only run, no confirmation, the dock still hidden"), [&s]() {
		s.check(QStringLiteral("no confirmation was asked for"), !confirmationShown());
		s.check(QStringLiteral("OBS's own recording did not start"), !obs_frontend_recording_active());
		s.check(QStringLiteral("the dock stays hidden"), !dock()->isVisible());
	});
	pressAndExpectNoChange(s, QStringLiteral("press start while recording"), ctrlShift(OBS_KEY_F9), true);
	waitSeconds(s, QStringLiteral("record a while"), 2000);
	// Both presses reach the dock before its files have finished: the start
	// must find the run finishing and refuse, as the dock's button does.
	s.act(QStringLiteral("press stop, then start at once"), []() {
		press(ctrlShift(OBS_KEY_F10));
		press(ctrlShift(OBS_KEY_F9));
	});
	s.step(QStringLiteral("the run ends"), idle, 20000);
	// Reaching idle is not proof enough, since a start accepted by mistake could begin a new run
	// shortly afterwards. The state is therefore checked again after a pause.
	waitSeconds(s, QStringLiteral("give a refused start time to show"), 1500);
	s.act(QStringLiteral("no run started while finishing"), [&s]() {
		s.check(QStringLiteral("still idle"), idle(), startButton()->text());
		s.checkEqual(QStringLiteral("nothing records"), counterText(QStringLiteral("Recording")),
			     QStringLiteral("0 Recording"));
	});
	// Exactly one file also shows that neither the start pressed during recording nor the one
	// pressed right after stop produced a second take.
	checkNewTake(s, QStringLiteral("the stop hotkey saved the take"), 1);
	s.act(QStringLiteral("show the dock again"), [&s]() {
		QString error;
		s.check(QStringLiteral("Docks menu lists Tandrel"), showDockFromMenu(QStringLiteral("Tandrel"), &error),
			error);
	});
	s.step(
		QStringLiteral("the dock reports the run as its own stop does"),
		[]() { return statusReads(QStringLiteral("1 file saved.")); }, 5000);
}

// After a restart: the bindings are back from the profile and work; a key
// set in OBS's own Settings > Hotkeys is written to the profile by OBS; a
// second profile has bindings of its own.
void hotkeysRestored(Scenario &s)
{
	// The dock may not exist yet this early after a restart, so its pointer is tested before its
	// state.
	s.step(QStringLiteral("the dock has loaded the collection"), []() { return dock() && dock()->isEnabled(); });
	s.act(QStringLiteral("the bindings are back"), [&s]() {
		// Relies on hotkeysRun having bound F9 and F10 in the profile "Test" in an earlier
		// session. The file and libobs are checked separately, which tells a binding that was not
		// saved from one that was saved but not loaded.
		s.checkEqual(QStringLiteral("the profile holds the start binding"),
			     storedBindings(QStringLiteral("Test"), startName),
			     QStringLiteral("Ctrl+Shift+OBS_KEY_F9"));
		s.checkEqual(QStringLiteral("the profile holds the stop binding"),
			     storedBindings(QStringLiteral("Test"), stopName),
			     QStringLiteral("Ctrl+Shift+OBS_KEY_F10"));
		s.checkEqual(QStringLiteral("start is bound again"), bindingsOf(startName),
			     QStringLiteral("Ctrl+Shift+OBS_KEY_F9"));
		s.checkEqual(QStringLiteral("stop is bound again"), bindingsOf(stopName),
			     QStringLiteral("Ctrl+Shift+OBS_KEY_F10"));
	});
	s.act(QStringLiteral("press the restored start hotkey"), []() { press(ctrlShift(OBS_KEY_F9)); });
	s.step(QStringLiteral("an ISO run records"), oneClipRecords, 15000);
	waitSeconds(s, QStringLiteral("record a while"), 2000);
	s.act(QStringLiteral("press the restored stop hotkey"), []() { press(ctrlShift(OBS_KEY_F10)); });
	s.step(QStringLiteral("the run ends"), idle, 20000);
	checkNewTake(s, QStringLiteral("a second take beside the first"), 2);

	// OBS's own Settings > Hotkeys: a key typed into the row of "Start ISO
	// recordings" (X11's key symbol for F11, as the X server delivers it).
	openObsSettings(s);
	s.act(QStringLiteral("open the Hotkeys page"), [&s]() {
		auto *pages = obsSettings()->findChild<QListWidget *>(QStringLiteral("listWidget"));
		// Without the list widget the result is an empty list, so the check below reports a
		// failure instead of a null pointer being used.
		const QList<QListWidgetItem *> found =
			pages ? pages->findItems(QStringLiteral("Hotkeys"), Qt::MatchExactly)
			      : QList<QListWidgetItem *>();
		s.check(QStringLiteral("Settings lists a Hotkeys page"), !found.isEmpty());
		if (!found.isEmpty())
			pages->setCurrentItem(found.first());
	});
	s.step(QStringLiteral("the page has a row \"Start ISO recordings\""),
	       []() { return hotkeyField(QStringLiteral("Start ISO recordings")) != nullptr; });
	s.act(QStringLiteral("type F11 into it and press OK"), [&s]() {
		QLineEdit *field = hotkeyField(QStringLiteral("Start ISO recordings"));
		s.saw(QStringLiteral("the row showed"), field->text());
		field->setFocus();
		constexpr quint32 xkF11 = 0xffc8;
		// The event carries the key twice, as Qt's code and as the native virtual key, because OBS
		// translates the native value into its own key. With no modifier the stored text becomes
		// plain "OBS_KEY_F11".
		QKeyEvent down(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier, 0, xkF11, 0);
		QKeyEvent up(QEvent::KeyRelease, Qt::Key_F11, Qt::NoModifier, 0, xkF11, 0);
		// sendEvent delivers at once and does not take ownership, so the events can live on the
		// stack and the field's text can be read straight afterwards.
		QApplication::sendEvent(field, &down);
		QApplication::sendEvent(field, &up);
		s.saw(QStringLiteral("the row shows"), field->text());
		auto *buttons = obsSettings()->findChild<QDialogButtonBox *>();
		QPushButton *ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
		s.check(QStringLiteral("Settings has an OK button"), ok != nullptr);
		if (ok)
			clickButton(ok);
	});
	// A dialog that was destroyed and one that was only hidden both count as closed.
	s.step(QStringLiteral("OBS's Settings window closes"),
	       []() { return !obsSettings() || !obsSettings()->isVisible(); });
	s.act(QStringLiteral("OBS wrote the new key to the profile itself"), [&s]() {
		s.checkEqual(QStringLiteral("the profile file holds F11 at once"),
			     storedBindings(QStringLiteral("Test"), startName), QStringLiteral("OBS_KEY_F11"));
		s.checkEqual(QStringLiteral("libobs binds F11"), bindingsOf(startName), QStringLiteral("OBS_KEY_F11"));
	});

	// OBS switches to a new profile without announcing the change first: a
	// binding made since the last save must reach the file all the same.
	s.act(QStringLiteral("bind stop to Ctrl+Shift+F8, create the profile \"Other\""), []() {
		bind(stopName, ctrlShift(OBS_KEY_F8));
		obs_frontend_create_profile("Other");
	});
	s.step(QStringLiteral("OBS uses \"Other\""), []() { return currentProfile() == QStringLiteral("Other"); });
	s.act(QStringLiteral("\"Other\" starts without bindings"), [&s]() {
		s.checkEqual(QStringLiteral("nothing carried into \"Other\""),
			     bindingsOf(startName) + bindingsOf(stopName), QString());
	});
	// This combination has no modifiers, so it is written out instead of built with ctrlShift. It
	// starts a run in "Test", so no change here shows that the binding did not stay active across
	// the switch.
	pressAndExpectNoChange(s, QStringLiteral("press Test's start key in \"Other\""), {0, OBS_KEY_F11}, false);
	s.act(QStringLiteral("bind start to Ctrl+Shift+F12 in \"Other\", switch back to \"Test\""), []() {
		bind(startName, ctrlShift(OBS_KEY_F12));
		obs_frontend_set_current_profile("Test");
	});
	s.step(QStringLiteral("OBS uses \"Test\" again"), []() { return currentProfile() == QStringLiteral("Test"); });
	s.act(QStringLiteral("each profile has its own bindings"), [&s]() {
		s.checkEqual(QStringLiteral("Test's start key is back"), bindingsOf(startName),
			     QStringLiteral("OBS_KEY_F11"));
		// F8 rather than F10 shows that the binding made just before the switch was saved and
		// loaded again.
		s.checkEqual(QStringLiteral("Test's stop key is back"), bindingsOf(stopName),
			     QStringLiteral("Ctrl+Shift+OBS_KEY_F8"));
		// "Test" is active now, so libobs no longer holds the bindings of "Other"; they are read
		// from its file.
		s.checkEqual(QStringLiteral("\"Other\" kept its own start key"),
			     storedBindings(QStringLiteral("Other"), startName),
			     QStringLiteral("Ctrl+Shift+OBS_KEY_F12"));
		s.checkEqual(QStringLiteral("\"Other\" has no stop entry"),
			     storedBindings(QStringLiteral("Other"), stopName), QStringLiteral("(no entry)"));
		obs_frontend_set_current_profile("Other");
	});
	s.step(QStringLiteral("OBS uses \"Other\" again"),
	       []() { return currentProfile() == QStringLiteral("Other"); });
	// Completes the round trip: the start key saved on leaving "Other" is loaded into libobs
	// again, and the stop key of "Test" does not come along.
	s.act(QStringLiteral("\"Other\"'s binding comes back"), [&s]() {
		s.checkEqual(QStringLiteral("Other's start key"), bindingsOf(startName),
			     QStringLiteral("Ctrl+Shift+OBS_KEY_F12"));
		s.checkEqual(QStringLiteral("no stop key in \"Other\""), bindingsOf(stopName), QString());
	});
}
