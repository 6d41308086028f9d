#include "test-sources.hpp"

#include <obs-module.h>

namespace {

const char *audioOnlyName(void *)
{
	return "Test audio only";
}

void *audioOnlyCreate(obs_data_t *, obs_source_t *source)
{
	return source;
}

void audioOnlyDestroy(void *) {}

} // namespace

void registerAudioOnlySource()
{
	obs_source_info info = {};
	info.id = "tandrel_test_audio_only";
	info.type = OBS_SOURCE_TYPE_INPUT;
	info.output_flags = OBS_SOURCE_AUDIO;
	info.get_name = audioOnlyName;
	info.create = audioOnlyCreate;
	info.destroy = audioOnlyDestroy;
	obs_register_source(&info);
}
