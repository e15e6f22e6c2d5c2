// The reader host: opens a source, recognises its container, installs that reader's
// operations in a Reader and offers the engine a locked set of operations on it. The
// readers, URL readers and source protocols it chooses from are the registry's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/player/registry.h"
#include "engine/readers/reader.h"

// The container probe's decision over a source's first bytes (at most 4,096): the
// container recognised (kProbeNoContainer when none, or for Matroska and "cmid" data,
// which the engine refuses) and the reader installed for it, null when the engine has
// no reader for that container (the open then answers 0x80000019).
struct ReaderProbeResult {
    uint32_t container;             // ContainerType or kProbeNoContainer
    const ReaderInterface* reader;  // null: "Unsupported file"
};
ReaderProbeResult ReaderProbeBytes(const uint8_t* bytes, size_t length);

SdkStatus ReaderOpen(Reader** out, ReaderOpenParams* params);
void ReaderClose(Reader* reader);
// Describes the source and completes the description with the engine's defaults. A
// reader that needs bytes a download has not brought yet (0x80000053; an MP4 index
// after the media data) is asked again as they arrive, up to the download's end; the
// wait gives up with 0x80000053 once nothing has arrived for 30 s, or when stop (if
// given) answers true.
SdkStatus ReaderGetInfo(Reader* reader, MediaInfo* info, bool (*stop)(void* arg) = nullptr, void* stop_arg = nullptr);
SdkStatus ReaderSetStartPosition(Reader* reader, uint32_t* ms);
SdkStatus ReaderRead(Reader* reader, SampleRequest* request);
int ReaderSeek(Reader* reader, uint32_t* ms, uint32_t flag);
int ReaderSeekKeyFrame(Reader* reader, uint32_t* ms, uint32_t direction);
// Five progress words: buffering percentage, download percentage, reader-defined.
int ReaderGetProgress(Reader* reader, uint32_t progress[5]);
int ReaderControl(Reader* reader, uint32_t command);
// Describes a source once, without keeping it open and without a network reader. It
// does not wait for a download: a reader that needs bytes still to come answers
// 0x80000053.
SdkStatus ReaderProbeInfo(const ReaderOpenParams* params, MediaInfo* info);
