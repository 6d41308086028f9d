// SPDX-License-Identifier: GPL-2.0-or-later
#include "held-source.hpp"

#include <obs.h>

HeldSource &HeldSource::operator=(HeldSource &&other) noexcept
{
	if (this != &other) {
		release();
		source = other.source;
		other.source = nullptr;
	}
	return *this;
}

void HeldSource::hold(obs_source_t *strongReference)
{
	// Drops the source held before, so its showing count and reference are given back before the
	// pointer is replaced.
	release();
	source = strongReference;
	if (source)
		obs_source_inc_showing(source);
}

void HeldSource::release()
{
	if (!source)
		return;
	obs_source_t *released = source;
	// Cleared before the calls into OBS, so a nested release() finds nothing to undo twice.
	source = nullptr;
	obs_source_dec_showing(released);
	obs_source_release(released);
}
