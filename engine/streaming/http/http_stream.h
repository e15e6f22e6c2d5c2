// The byte-stream implementation over an HTTP progressive download (byte_stream.h),
// installed for sources beginning with "http://" or "httpm://" (the player's registry).
//
// Open starts the HttpClient's download (http_client.h) of the URL into a temporary
// file, or into memory for "httpm://", connecting within 5,000 ms, and waits until
// 4,096 bytes or the whole body have arrived (a body of unknown length: until it is
// complete, however long it takes while bytes keep coming; the download's own limits end
// it). Readers then read the front of the body while the rest arrives. The stop test of
// the opening thread (stream_open_stop.h) ends every wait of the open (0x80000053 once
// connected).
//
// Contract: the size is the Content-Length while the download runs (for a body without
// one the open waits for all of it); once the download has ended, complete or not, it
// is the bytes received. A read or skip that needs bytes beyond what has arrived answers
// 0x80000053 ("not yet": the engine buffers and asks again) and moves nothing while the
// download runs. Once it has ended the stream behaves as a file of the bytes received:
// a read that crosses their end is short and a read at their end gives 0x80000012, also
// when the connection failed (a body cut off, with or without a length, is read as a cut
// file once 4,096 bytes had come). A download whose bytes could not be stored (the
// temporary folder full: 0x80000013) answers that failure instead for a read beyond
// what was stored. Positions may be set anywhere within the size; the read tells whether
// the bytes are there. The temporary file has no name (GetPath gives null). Each stream
// and clone has up to 20 cursors; a clone shares the download, and only the stream that
// opened it ends it, so clones are closed first.
//
// Threads: a stream and its cursors are used by one thread at a time (the reader's
// lock); the download thread appends to the storage meanwhile.
#pragma once

#include "engine/io/byte_stream.h"

SdkStatus HttpStreamOpen(ByteStream* stream, const char16_t* url, uint64_t memory_size, uint32_t mode);

extern const StreamInterface kHttpStreamInterface;
