#pragma once

// Source types the engine tests register with the real libobs, for what the
// stock modules cannot give on a headless machine.

// "tandrel_test_audio_only": an input with audio output and no video.
void registerAudioOnlySource();
