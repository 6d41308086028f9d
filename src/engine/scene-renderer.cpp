// SPDX-License-Identifier: GPL-2.0-or-later
#include "scene-renderer.hpp"

#include <obs-module.h>

namespace {

const char *rendererName(void *)
{
	return "Tandrel scene renderer";
}

// The instance data is the scene itself, held and kept showing for as long
// as the renderer lives, so the scene and its sources stay active even when
// they are on neither OBS's program nor its preview.
void *createRenderer(obs_data_t *settings, obs_source_t *)
{
	obs_source_t *scene = obs_get_source_by_uuid(obs_data_get_string(settings, "scene"));
	if (scene)
		obs_source_inc_showing(scene);
	return scene;
}

void destroyRenderer(void *data)
{
	auto *scene = static_cast<obs_source_t *>(data);
	if (!scene)
		return;
	obs_source_dec_showing(scene);
	obs_source_release(scene);
}

uint32_t rendererWidth(void *data)
{
	return data ? obs_source_get_width(static_cast<obs_source_t *>(data)) : 0;
}

uint32_t rendererHeight(void *data)
{
	return data ? obs_source_get_height(static_cast<obs_source_t *>(data)) : 0;
}

void renderScene(void *data, gs_effect_t *)
{
	if (data)
		obs_source_video_render(static_cast<obs_source_t *>(data));
}

} // namespace

void registerSceneRenderer()
{
	obs_source_info info = {};
	info.id = sceneRendererId;
	info.type = OBS_SOURCE_TYPE_INPUT;
	// Video, custom draw, never offered in the add-source list, sRGB aware.
	info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW | OBS_SOURCE_CAP_DISABLED | OBS_SOURCE_SRGB;
	info.get_name = rendererName;
	info.create = createRenderer;
	info.destroy = destroyRenderer;
	info.get_width = rendererWidth;
	info.get_height = rendererHeight;
	info.video_render = renderScene;
	obs_register_source(&info);
}
