// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <obs-frontend-api.h>

// The two callbacks the module registers with the host; the Dock is their
// user data.
void onFrontendEvent(enum obs_frontend_event event, void *dock);
void onSave(obs_data_t *saveData, bool saving, void *dock);
