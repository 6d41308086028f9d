// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct audio_data;
struct obs_scene;
typedef struct obs_scene obs_scene_t;
struct obs_scene_item;
typedef struct obs_scene_item obs_sceneitem_t;
struct obs_source;
typedef struct obs_source obs_source_t;

// The audio-capable sources visible in a scene, each held by a strong
// reference. Refreshed on the user-interface thread, read by the audio
// threads that mix them; the lock guards only the swap and the mix.
class SceneAudioSourceList {
public:
	SceneAudioSourceList() = default;
	~SceneAudioSourceList();
	SceneAudioSourceList(const SceneAudioSourceList &) = delete;
	SceneAudioSourceList &operator=(const SceneAudioSourceList &) = delete;

	// Takes over the strong references in `replacement` and hands back the
	// previous ones, for the caller to release outside the lock.
	void swapSources(std::vector<obs_source_t *> &replacement);

	// The listed sources, in mixing order; the pointers stay valid until
	// the next refresh, which runs on the same thread as the caller.
	std::vector<obs_source_t *> listedSources() const;

private:
	friend void mixSceneAudio(const SceneAudioSourceList &list, const audio_data *in, float *block,
				  size_t channelCount, audio_data *out);

	mutable std::mutex lock;
	std::vector<obs_source_t *> sources;
};

// Frames and planes of one mixed block: 8 planes of one output tick each.
constexpr size_t sceneMixPlaneFrames = 1024;
constexpr size_t sceneMixBlockFloats = 8 * sceneMixPlaneFrames;

// A scene or a group, whose audio is the mix of its items.
bool isSceneSource(const obs_source_t *source);
// The source outputs audio of its own.
bool hasOwnAudio(const obs_source_t *source);

// Rebuilds `list` from the items of `sceneSource` (a scene or a group).
void refreshSceneAudioSources(SceneAudioSourceList &list, obs_source_t *sceneSource);

// obs_scene_enum_items callback; `param` is the std::vector<obs_source_t *>
// being built, which receives one strong reference per audio source.
bool collectSceneAudioSources(obs_scene_t *scene, obs_sceneitem_t *item, void *param);

// Sums the current tick of every listed source that is still present and has
// audio for it into `block` (sceneMixBlockFloats floats, plane c at
// c × sceneMixPlaneFrames), clamps the sum to ±1 and describes it in `out`
// with the time stamp and (at most 1024) frames of `in`. Allocates nothing.
void mixSceneAudio(const SceneAudioSourceList &list, const audio_data *in, float *block, size_t channelCount,
		   audio_data *out);
