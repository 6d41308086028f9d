// SPDX-License-Identifier: GPL-2.0-or-later
#include "module-text.hpp"

#include <util/base.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Set once on the user-interface thread while the module loads, read from
// wherever a text is made; the atomic keeps that hand-over well defined.
std::atomic<ModuleTextLookup> hostLookup{nullptr};

const char *englishText(const char *key)
{
	const BuiltinText *end = builtinTexts + builtinTextCount;
	const BuiltinText *found =
		std::lower_bound(builtinTexts, end, key,
				 [](const BuiltinText &entry, const char *k) { return std::strcmp(entry.key, k) < 0; });
	return found != end && std::strcmp(found->key, key) == 0 ? found->english : nullptr;
}

} // namespace

void setModuleTextLookup(ModuleTextLookup lookup)
{
	hostLookup.store(lookup);
}

QString moduleText(const char *key)
{
	const ModuleTextLookup lookup = hostLookup.load();
	const char *translated = nullptr;
	if (lookup && lookup(key, &translated) && translated && *translated)
		return QString::fromUtf8(translated);
	if (const char *english = englishText(key))
		return QString::fromUtf8(english);
	// The locale check keeps this from happening; should a key slip through,
	// the log names it and the user sees the key rather than nothing.
	blog(LOG_WARNING, "[Tandrel] No text for key %s", key);
	return QString::fromUtf8(key);
}
