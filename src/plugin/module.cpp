// The module's entry points: register the pieces, hand the dock to the host.
#include "control/frontend-callbacks.hpp"
#include "engine/scene-renderer.hpp"
#include "ui/dock.hpp"

#include <obs-module.h>

namespace {

constexpr const char *dockId = "tandrel";
constexpr const char *dockTitle = "Tandrel";
constexpr const char *versionText = "1.0.1";

// Stored for the host; the module loads nothing relative to itself.
obs_module_t *moduleHandle = nullptr;

} // namespace

extern "C" {

MODULE_EXPORT void obs_module_set_pointer(obs_module_t *module)
{
	moduleHandle = module;
}

// 32.1.2: the libobs interface the module is built against.
MODULE_EXPORT uint32_t obs_module_ver(void)
{
	return 0x20010002;
}

MODULE_EXPORT const char *obs_module_name(void)
{
	return "Tandrel";
}

MODULE_EXPORT const char *obs_module_description(void)
{
	return "Independent recordings from selected OBS scenes and sources.";
}

MODULE_EXPORT bool obs_module_load(void)
{
	registerSceneRenderer();
	auto *dock = new Dock();
	if (!obs_frontend_add_dock_by_id(dockId, dockTitle, dock)) {
		delete dock;
		return false;
	}
	obs_frontend_add_save_callback(onSave, dock);
	obs_frontend_add_event_callback(onFrontendEvent, dock);
	blog(LOG_INFO, "[Tandrel] Loaded version %s", versionText);
	return true;
}

} // extern "C"
