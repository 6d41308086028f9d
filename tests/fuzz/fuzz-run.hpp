// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QtGlobal>

#include <cstdint>

// A whole number from the environment (TANDREL_FUZZ_SEED, TANDREL_FUZZ_ROUNDS),
// or `fallback` when it is unset or not a number.
inline uint64_t environmentNumber(const char *name, uint64_t fallback)
{
	bool ok = false;
	const uint64_t value = qEnvironmentVariable(name).toULongLong(&ok);
	return ok ? value : fallback;
}
