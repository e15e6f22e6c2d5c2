// The audio decoder wrapper: picks the plug-in for a codec, opens it on the first
// packet, time-stamps what it decodes, resets it after seeks and drains it at the end of
// the stream.
//
// Only the AAC family is decoded: codec ids 253, 254, 255, "raac" and "racp" get the AAC
// plug-in; any other id fails with kSdkErrUnsupportedAudioCodec. Used by the audio task
// only (and by the status thread while the task does not decode).
#pragma once

#include "engine/audio/audio_dec_types.h"

// Fills the plug-in slots for the codec; 1 when a plug-in takes it, else 0.
int AudioDecSelect(AudioDec* dec, uint32_t codec_id);

// Adds a plug-in selector tried after the engine's own (null removes it). For test
// plug-ins; the engine installs none.
void AudioDecSetExtraSelector(int (*select)(AudioDec* dec, uint32_t codec_id));

// Creates the decoder for the track from its first packet and writes the output format
// back into the track: sample rate, channels (at most 2), samples per frame and the PCM
// block size (the whole frames that hold at least 1/20 s).
SdkStatus AudioDecCreate(AudioDec** out, SampleRequest* first, AudioTrackInfo* track);
void AudioDecDestroy(AudioDec* dec);
// Forgets the decoding state once after a seek; 0 for a null decoder.
int AudioDecReset(AudioDec* dec);
// Decodes from the packet into the block, stamping the block with the time of its first
// sample. kSdkOk: the block is full (or the packet ended inside a frame) and the packet is
// used up; kSdkErrInputUsedUp: the packet is used up before the block is full;
// kSdkErrOutputFullInputLeft: the block is full and the packet has more.
//
// A packet of length 0 stands for a frame that was lost (a network source marks it so):
// the plug-in conceals one frame at the packet's time. kSdkErrInputUsedUp when done (or
// the plug-in cannot conceal), kSdkErrOutputFullInputLeft when the block lacks the room
// (the packet is to be offered again).
//
// A null packet drains the decoder at the end of the stream: the block gets what the
// plug-in still holds back (filled may be 0), stamped after the samples already out, and
// the next packet starts afresh. kSdkOk, or kSdkErrOutputFullInputLeft with nothing
// written when the block lacks the room (drain again with more).
SdkStatus AudioDecDecode(AudioDec* dec, SampleRequest* packet, PcmBlock* block);
