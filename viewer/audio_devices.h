// The number of audio output devices the viewer may play through (the platform audio
// output's count). Its virtual device counts, so a machine without a sound card still
// plays (silently).
#pragma once

#include <cstdint>

uint32_t ViewerAudioDeviceCount();
// Tests: replaces the count (a negative value restores the real one).
void SetViewerAudioDeviceCountForTest(int32_t count);
