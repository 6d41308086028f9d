// SPDX-License-Identifier: GPL-2.0-or-later
#include "host-queries.hpp"

#include <obs-frontend-api.h>
#include <obs.h>

QString currentSceneName()
{
	obs_source_t *scene = obs_frontend_get_current_scene();
	if (!scene)
		return QString();
	const QString name = QString::fromUtf8(obs_source_get_name(scene));
	// The front end returned a strong reference, which must be released once the name is copied.
	obs_source_release(scene);
	return name;
}

QString currentCollectionName()
{
	char *name = obs_frontend_get_current_scene_collection();
	if (!name)
		return QString();
	const QString result = QString::fromUtf8(name);
	// The caller owns this string; it comes from OBS's allocator, so bfree() must free it.
	bfree(name);
	return result;
}
