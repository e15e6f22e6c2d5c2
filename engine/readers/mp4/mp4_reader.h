// The MP4 (ISO base media file, 3GP flavour) reader: the camera's recordings with one
// video track, usually one audio track and one data track of GPS and acceleration
// records.
//
// Open keeps the host's stream; GetInfo walks the box tree once and describes the
// tracks; ReadSample delivers samples of one kind in decode order, times in ms from the
// start of the track (composition offsets and edit lists play no part); the seek slots
// answer 1 when every track involved reached its new position and 0 otherwise, leaving
// every track where it was. H.264 samples and the avcC configuration are delivered in
// start-code form (00 00 00 01 before every NAL unit). Each kept track reads its
// sample tables and sample bytes through its own clone of the stream, so tracks
// advance independently. Called under the reader host's lock; no thread of its own.
#pragma once

#include "engine/readers/reader.h"

SdkStatus Mp4Open(void** handle, ByteStream* stream);
void Mp4Close(void* handle);
SdkStatus Mp4GetInfo(void* handle, MediaInfo* info);
// In: buffer, capacity, kind, and for video the track index. Out: length, time,
// duration, track, key flag (1 key frame, 2 other). 0x80000051 with the needed size
// in capacity (nothing consumed); 0x80000054 at the end of the track (or where a damaged
// table ends it); 0x80000012 when the sample's bytes run past the end of the file (a
// short read: the recording was cut off); the track stays where it was.
SdkStatus Mp4ReadSample(void* handle, SampleRequest* request);
// The seek slots position a lead track and report the time of the sample it delivers
// next; every other track then follows by the same rule, each from the time the track
// before it reached (without a track of the lead's kind every track does so in turn,
// the first from the requested time). The rules, from the first sample at or after the
// target:
// - nearest key frame: the key frame before that sample or the next one, whichever is
//   fewer samples away (ties go back), so a target a little before the middle of two key
//   frames may still go on to the later one;
// - previous key frame: the last key frame before that sample, or the track's first key
//   frame when none comes before it (a target exactly on a key frame goes to the one
//   before it);
// - next key frame: the first key frame later than the target.
// A track without a sync-sample table (audio, the data track) lands on that first sample
// itself under the nearest and previous rules: at or after the target. In a track's movie
// fragments the nearest and previous rules both land on that first sample when it is a
// key frame, and otherwise on the last key frame before it.
//
// Flag 0 leads with the first video track to its nearest key frame; any other flag leads
// with the first audio track by the previous rule, so the audio lands at or after the
// target and a video track that follows goes to its key frame at or before that time.
int Mp4Seek(void* handle, uint32_t* ms, uint32_t flag);
// Leads with the first video track; direction non-zero: next key frame, 0: previous.
int Mp4SeekKeyFrame(void* handle, uint32_t* ms, uint32_t direction);
// Leads with the selected text track; fails without one.
int Mp4SeekAll(void* handle, uint32_t* ms, uint32_t direction);
// The selected track of the kind (1, 2 or 3) to the first key sample later than *ms.
int Mp4SeekTrack(void* handle, uint32_t* ms, uint32_t kind);
// Makes the n-th track of the kind the selected one, positioned at ms by the previous
// rule.
int Mp4SelectTrack(void* handle, uint32_t n, uint32_t ms, uint32_t kind);

extern const ReaderInterface kMp4ReaderInterface;
