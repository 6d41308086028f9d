// SPDX-License-Identifier: GPL-2.0-or-later
// The module's entry points: make the plug-in, hand its dock to OBS.
#include "engine/scene-renderer.hpp"
#include "text/module-text.hpp"
#include "files/take-otio.hpp"
#include "plugin/tandrel-plugin.hpp"

#include <obs-module.h>

#include <QWidget>

#include <memory>

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("tandrel", "en-US")
OBS_MODULE_AUTHOR("Tandrel contributors")

namespace {

constexpr const char *dockId = "tandrel";
constexpr const char *dockTitle = "Tandrel";

// Made at load, freed at unload; OBS owns the dock it made.
std::unique_ptr<TandrelPlugin> plugin;

} // namespace

const char *obs_module_name(void)
{
	return "Tandrel";
}

const char *obs_module_description(void)
{
	// The host keeps the pointer, so the text is made once.
	static const QByteArray description = moduleText("Module.Description").toUtf8();
	return description.constData();
}

bool obs_module_load(void)
{
	setModuleTextLookup(obs_module_get_string);
	registerSceneRenderer();
	auto made = std::make_unique<TandrelPlugin>();
	QWidget *dock = made->makeDock();
	if (!obs_frontend_add_dock_by_id(dockId, dockTitle, dock)) {
		delete dock;
		return false;
	}
	plugin = std::move(made);
	blog(LOG_INFO, "[Tandrel] Loaded version %s", TANDREL_VERSION);
	if (!otioTimelineAvailable())
		blog(LOG_INFO, "[Tandrel] Built without OpenTimelineIO: each take's timeline is its EDL alone");
	return true;
}

void obs_module_post_load(void)
{
	if (plugin)
		plugin->startRemote();
}

void obs_module_unload(void)
{
	plugin.reset();
}
