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
    bool answers_not_yet;           // the reader's reads answer 0x80000053 themselves
};
ReaderProbeResult ReaderProbeBytes(const uint8_t* bytes, size_t length);

// A source still arriving (a download, whose stream tells the bytes available): the
// probe, the reader's Open and its description read it through a waiting stream
// (waiting_stream.h), so that a byte not there yet is waited for, never taken for the
// end of the data or for damage. So are its samples, except for the readers that answer
// "not yet available" (0x80000053) themselves (MP4, ASF, AVI, FLV, RealMedia): the engine
// buffers on that answer. A download that ends early (its connection closed, or silent
// for the download's limit) is then read as the cut file it left: a description it cut
// short is made again on the cut file, and a reader still asking for bytes that will
// never come reaches the end of its track (0x80000054). A download whose bytes could not
// be stored (0x80000013) is no cut file: a read that fails there answers 0x80000013. The
// stop test of params (when given) ends the waits of the stream's open and of the probe.
SdkStatus ReaderOpen(Reader** out, ReaderOpenParams* params);
void ReaderClose(Reader* reader);
// Describes the source and completes the description with the engine's defaults. A
// reader that needs bytes a download has not brought yet (0x80000053; an MP4 index
// after the media data) is asked again as they arrive, up to the download's end; the
// wait gives up with 0x80000053 once nothing has arrived for 30 s, or when stop (if
// given) answers true. From then on, stop also ends every wait of the source's stream
// (a read waiting for a download gives up with 0x80000053); its argument must outlive
// the reader.
SdkStatus ReaderGetInfo(Reader* reader, MediaInfo* info, bool (*stop)(void* arg) = nullptr, void* stop_arg = nullptr);
// As ReaderGetInfo, but a download still arriving is described from its front, so that
// playback can start before it ends: once 64 KiB (or the whole of a smaller file) have
// arrived, the reader sees the bytes arrived as available and describes them as it would
// a cut file (waiting_stream.h, head). The durations the
// container's head carries are exact; a reader that measures them at the end of the
// data waits for the download's first part (a megabyte, or a quarter of a smaller file
// but at least 32 KiB) and estimates them from it at the download's size; a sound-only
// one (raw audio, Ogg) estimates them from the bytes there are. ReaderWholeInfo then
// gives the whole file's description once the download has ended, and a seek waits
// for that end and describes the whole file again before it seeks, so that it lands where
// it does on the file.
SdkStatus ReaderGetInfoFromFront(Reader* reader, MediaInfo* info, bool (*stop)(void* arg), void* stop_arg);
// For a reader described from the front of a download that has since ended (true at
// most once): the description of the file it left, made by another instance of the
// container reader, so that reading goes on undisturbed. While the download runs, for a
// sound-only reader whose durations are estimated from the front: a new estimate, from
// the bytes arrived, each time they have doubled since the last one.
bool ReaderWholeInfo(Reader* reader, MediaInfo* info);
// Whether the durations the reader gave are estimates from the front of a download that
// it has not yet described whole: the recording may well be longer (its rate falls later
// on, a car parked after a drive).
bool ReaderDurationsEstimated(Reader* reader);
SdkStatus ReaderSetStartPosition(Reader* reader, uint32_t* ms);
SdkStatus ReaderRead(Reader* reader, SampleRequest* request);
// A reader described from the front of a download first waits for the download's end
// (giving up, answering 0, when the stop the description was given answers true or the
// reader is stopped) and is opened and described again on the file it left. A seek that
// fails while the index thread still builds the index (an AVI without a complete one) is
// tried again as the index grows, until it lands or the index is complete (or the wait
// is given up the same way); a start position likewise.
int ReaderSeek(Reader* reader, uint32_t* ms, uint32_t flag);
int ReaderSeekKeyFrame(Reader* reader, uint32_t* ms, uint32_t direction);
// Five progress words: buffering percentage, download percentage, reader-defined.
int ReaderGetProgress(Reader* reader, uint32_t progress[5]);
// The stop command (kReaderStop) also ends every wait of the source's stream at once,
// for good: a read waiting for a download gives up (0x80000053).
int ReaderControl(Reader* reader, uint32_t command);
// Describes a source once, without keeping it open and without a network reader. A
// download is waited for as by ReaderOpen and ReaderGetInfo.
SdkStatus ReaderProbeInfo(const ReaderOpenParams* params, MediaInfo* info);
