// The raw audio stream reader: files that hold nothing but an audio elementary stream —
// MPEG audio (with or without an ID3v2 tag in front, an ID3v1 tag at the end and a Xing
// header), AMR and AMR-WB storage-format files, and ADTS or ADIF AAC streams.
//
// Contract: the registry installs it last, for any source that no other container
// claimed and that is no ring-tone or MIDI file. GetInfo recognises the codec from the
// first frames (engine/readers/parse/audio_probe.h), describes one audio track and
// reports ContainerType 19 (MPEG audio), 20 (AMR, AMR-WB) or 21 (AAC); a stream that
// holds none of these fails with "Unsupported file" (0x80000019). When the first 8 KB
// hold no frame that a second frame of its stream confirms, the stream is looked for up
// to 1 MB further on (a recording behind junk). When MediaInfo's extra-data pointer is
// set, GetInfo also fills that MediaTags record from the file's ID3 tags, and leaves it
// empty when the description fails. ReadSample delivers the stream in raw slices of the
// caller's buffer size, not frame by frame (the decoder finds the frames), with times
// from the bit rate; 0x80000054 at the end. Seek goes through the Xing table, else the frame index built when no bit
// rate was known, else the bit rate; it answers 1, or 0 when it cannot seek.
//
// Threads: every operation runs under the reader host's lock.
#pragma once

#include "engine/readers/reader.h"

SdkStatus AudioEsOpen(void** handle, ByteStream* stream);
void AudioEsClose(void* handle);
SdkStatus AudioEsGetInfo(void* handle, MediaInfo* info);
SdkStatus AudioEsReadSample(void* handle, SampleRequest* request);
int AudioEsSeek(void* handle, uint32_t* ms, uint32_t flag);

// The container a codec's raw stream is reported as (kContainerRawOther for codecs this
// reader does not play).
uint32_t AudioEsCodecToContainer(uint32_t codec_id);

extern const ReaderInterface kAudioEsReaderInterface;
