// SPDX-License-Identifier: GPL-2.0-or-later
#include "scene-audio.hpp"

#include <obs.h>

#include <algorithm>

namespace {

// Mixes the audio of the sources visible in a scene into one block of float planes. A refresh
// walks the scene and its nested scenes and groups, collects a referenced list of sources and
// swaps it into the shared list. The mixer adds up each listed source's current audio under that
// list's lock, then clamps the sums and points the output at the block.
void releaseAll(const std::vector<obs_source_t *> &sources)
{
	for (obs_source_t *source : sources)
		obs_source_release(source);
}

obs_scene_t *sceneOrGroup(obs_source_t *source)
{
	obs_scene_t *scene = obs_scene_from_source(source);
	return scene ? scene : obs_group_from_source(source);
}

void addSourcePlanes(const obs_source_t *source, float *block, size_t channelCount, size_t frames)
{
	obs_source_audio_mix mix = {};
	obs_source_get_audio_mix(source, &mix);
	for (size_t channel = 0; channel < channelCount; channel++) {
		const float *plane = mix.output[0].data[channel];
		if (!plane)
			continue;
		// Planes lie a fixed sceneMixPlaneFrames apart, even when fewer frames are mixed.
		float *sum = block + channel * sceneMixPlaneFrames;
		for (size_t i = 0; i < frames; i++)
			sum[i] += plane[i];
	}
}

void clampPlanes(float *block, size_t channelCount, size_t frames)
{
	for (size_t channel = 0; channel < channelCount; channel++) {
		float *plane = block + channel * sceneMixPlaneFrames;
		for (size_t i = 0; i < frames; i++)
			plane[i] = std::clamp(plane[i], -1.0f, 1.0f);
	}
}

} // namespace

SceneAudioSourceList::~SceneAudioSourceList()
{
	releaseAll(sources);
}

void SceneAudioSourceList::swapSources(std::vector<obs_source_t *> &replacement)
{
	std::lock_guard<std::mutex> guard(lock);
	sources.swap(replacement);
}

std::vector<obs_source_t *> SceneAudioSourceList::listedSources() const
{
	std::lock_guard<std::mutex> guard(lock);
	return sources;
}

bool isSceneSource(const obs_source_t *source)
{
	return obs_source_get_type(source) == OBS_SOURCE_TYPE_SCENE;
}

bool hasOwnAudio(const obs_source_t *source)
{
	return (obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO) != 0;
}

void refreshSceneAudioSources(SceneAudioSourceList &list, obs_source_t *sceneSource)
{
	std::vector<obs_source_t *> collected;
	if (obs_scene_t *scene = sceneSource ? sceneOrGroup(sceneSource) : nullptr)
		obs_scene_enum_items(scene, collectSceneAudioSources, &collected);
	list.swapSources(collected);
	// After the swap this holds the previous list, whose references are released here, outside the
	// lock the mixer takes.
	releaseAll(collected);
}

bool collectSceneAudioSources(obs_scene_t *, obs_sceneitem_t *item, void *param)
{
	auto *collected = static_cast<std::vector<obs_source_t *> *>(param);
	// Returning true goes on to the next item; a hidden group or scene is skipped with everything
	// inside it.
	if (!obs_sceneitem_visible(item))
		return true;
	obs_source_t *source = obs_sceneitem_get_source(item);
	if (!source)
		return true;
	if (obs_scene_t *nested = sceneOrGroup(source)) {
		obs_scene_enum_items(nested, collectSceneAudioSources, collected);
		return true;
	}
	if (!hasOwnAudio(source))
		return true;
	// A removed source keeps its scene items until the scene next renders;
	// it must leave the list at this refresh all the same.
	if (obs_source_removed(source))
		return true;
	// A source reached twice, say directly and through a group, is mixed once and holds one
	// reference.
	if (std::find(collected->cbegin(), collected->cend(), source) != collected->cend())
		return true;
	if (obs_source_t *reference = obs_source_get_ref(source))
		collected->push_back(reference);
	return true;
}

void mixSceneAudio(const SceneAudioSourceList &list, const audio_data *in, float *block, size_t channelCount,
		   audio_data *out)
{
	const size_t channels = std::min<size_t>(channelCount, MAX_AV_PLANES);
	const size_t frames = std::min<size_t>(in->frames, sceneMixPlaneFrames);
	std::fill(block, block + channels * sceneMixPlaneFrames, 0.0f);
	{
		// Held for the whole sum: a refresh can release the old sources only after its swap, which
		// waits for this lock.
		std::lock_guard<std::mutex> guard(list.lock);
		for (const obs_source_t *source : list.sources) {
			if (obs_source_removed(source) || obs_source_audio_pending(source))
				continue;
			addSourcePlanes(source, block, channels, frames);
		}
	}
	// Clamped once after the last source: 0.75 + 0.5 - 0.5 stays 0.75, where clamping at each step
	// would give 0.5.
	clampPlanes(block, channels, frames);

	*out = {};
	out->frames = static_cast<uint32_t>(frames);
	out->timestamp = in->timestamp;
	// The output borrows the caller's block, which must stay valid while the output is read.
	for (size_t channel = 0; channel < channels; channel++)
		out->data[channel] = reinterpret_cast<uint8_t *>(block + channel * sceneMixPlaneFrames);
}
