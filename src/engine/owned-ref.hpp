// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <obs.h>

// One libobs reference owned for the length of a scope, released on every
// way out of it.
template <typename T, void (*Release)(T *)> class OwnedRef {
public:
	explicit OwnedRef(T *owned) : handle(owned) {}
	~OwnedRef() { Release(handle); }
	OwnedRef(const OwnedRef &) = delete;
	OwnedRef &operator=(const OwnedRef &) = delete;
	T *get() const { return handle; }

private:
	T *handle;
};

using OwnedData = OwnedRef<obs_data_t, obs_data_release>;
using OwnedDataArray = OwnedRef<obs_data_array_t, obs_data_array_release>;
