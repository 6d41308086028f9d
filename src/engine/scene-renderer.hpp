// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The private source type that draws a scene into a recording's own canvas
// while keeping the scene showing. Registered once when the module loads.
inline constexpr const char *sceneRendererId = "tandrel_scene_renderer";

void registerSceneRenderer();
