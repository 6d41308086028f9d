// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

#include <cstddef>

// Every text the user sees comes from here, by key. The keys and their
// English texts live in data/locale/en-US.ini; the build compiles that file
// in, so English is there even when the module's locale files are missing,
// empty or lack a key. The test unit.locale-check (cmake/check-locale-keys.cmake)
// finds every key passed as a literal to moduleText or textKey under src/, and
// fails on a key the ini lacks and on an ini key that nothing uses.

// The host's lookup in the loaded locale, shaped like libobs's
// obs_module_get_string: true and `out` set when it has the key.
using ModuleTextLookup = bool (*)(const char *key, const char **out);

// The module hands in its lookup when it loads; null goes back to English.
void setModuleTextLookup(ModuleTextLookup lookup);

// The loaded locale's text for `key`, or the English one when the locale
// has none or an empty one.
QString moduleText(const char *key);

// Marks a key kept in a table for a later moduleText() call, so the check
// finds it there too.
constexpr const char *textKey(const char *key)
{
	return key;
}

// One entry of the English table compiled in from en-US.ini.
struct BuiltinText {
	const char *key;
	const char *english;
};

// The whole table, sorted by key (byte order).
extern const BuiltinText builtinTexts[];
extern const std::size_t builtinTextCount;
