// The number of audio output devices the viewer may play through. The virtual audio
// device counts, so a machine without a sound card still plays (silently); the count
// is therefore never 0 unless a test asks for it.
#pragma once

#include <cstdint>

uint32_t ViewerAudioDeviceCount();
// Tests: replaces the count (a negative value restores the real one).
void SetViewerAudioDeviceCountForTest(int32_t count);
