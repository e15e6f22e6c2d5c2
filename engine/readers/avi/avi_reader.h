// The AVI reader: RIFF AVI files with their OpenDML extension ("AVIX" continuation
// forms, "indx" super indexes and "ix##" standard indexes), as the camera writes some
// of its recordings.
//
// Contract: Open checks the RIFF form ("AVI " or "AVIX") and keeps the host's stream;
// GetInfo walks the headers once and describes the kept streams (video "vids" and audio
// "auds", at most two of each and ten in all; "txts" and other stream types and "DXSB"
// subtitles are dropped), reporting ContainerType 5. Each kept stream is a track with
// its own clone of the stream, so tracks advance independently. Tracks are read in one
// of two modes for their whole life: indexed, when a complete "idx1" or the OpenDML
// indexes list every chunk, or scanning, when the index is missing or cut off (the
// "movi" data is then scanned, and MakeIndex builds the index on the host's
// "ReaderMakeIndex" thread so that seeks work). A track's duration is its header's
// length; where the header gives none (0, or more than the file can hold, as a writer
// to a pipe leaves it) it is the length of the chunks the index lists, and GetInfo then
// builds the index at once (the length stays 0 while part of the file has not arrived).
// ReadSample gives one chunk per sample
// (fixed-size audio samples in pieces of at most 16 KB), times in ms from the stream's
// start, the key flag 1 for a key frame and 2 for another; 0x80000051 with the needed
// size in capacity (nothing consumed), 0x80000053 when the data is not there yet,
// 0x80000054 at the end of the track. Seeks go through the index lists and answer 1 when
// every track involved moved, 0 otherwise (nothing moved).
//
// Threads: all operations but MakeIndex run under the reader host's lock; MakeIndex
// runs on the "ReaderMakeIndex" thread at the same time (avi_internal.h says what it
// shares and how).
#pragma once

#include "engine/readers/reader.h"

SdkStatus AviOpen(void** handle, ByteStream* stream);
void AviClose(void* handle);
SdkStatus AviGetInfo(void* handle, MediaInfo* info);

extern const ReaderInterface kAviReaderInterface;
