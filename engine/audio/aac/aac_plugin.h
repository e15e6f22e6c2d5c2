// AAC audio decoder plug-in: the AudioDecPlugin operations over the fixed-point AAC core.
//
// Open recognises the framing (ADTS, ADIF or raw access units) from the first input,
// allocates the core's memory blocks and decodes the first header; Decode feeds the core
// one frame at a time and copies its 16-bit output into the PcmBlock planes; Drain, at
// the end of the stream, copies the frame the core still holds back and re-initialises
// it; Conceal makes up a lost frame through the core's lost-frame request (the frame
// between two good ones is rebuilt from them, longer runs are muted); Reset
// re-initialises the core after a seek; Close frees everything Open allocated. Runs on
// the engine's audio task; holds no lock and starts no thread.
#pragma once

#include "engine/audio/audio_dec_types.h"

SdkStatus AacPluginOpen(AudioDec* dec, SampleRequest* first, AudioTrackInfo* track);
void AacPluginClose(AudioDec* dec);
int32_t AacPluginDecode(AudioDec* dec, SampleRequest* input, PcmBlock* block);
int32_t AacPluginReset(AudioDec* dec);
void AacPluginDrain(AudioDec* dec, PcmBlock* block);
void AacPluginConceal(AudioDec* dec, PcmBlock* block);

// Fills the plug-in slots; returns 1 for the AAC codec ids (253, 254, 255, "raac",
// "racp"), else 0.
int AacPluginSelect(AudioDec* dec, uint32_t codec_id);
