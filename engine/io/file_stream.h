// The byte-stream implementation over a local file or a memory block (byte_stream.h).
//
// Open takes a path (opened for reading) or, with a memory size, a memory block whose
// first 4 bytes are the big-endian data length; the size is taken once, at open.
// Cursors over a file may have a read-ahead buffer; memory cursors read directly.
// Only read streams exist (mode 0): the table has no Write and no GetAvailable.
//
// A stream over a disk file opened while the opening thread has a stop test
// (stream_open_stop.h; a player's reader, a cancellable collection) opens, reads and
// closes the file through a FileReadWorker under that test, and so do its clones: an
// open or a read of a device that stops answering is given up once the test answers
// true (the open fails, that stream's reads fail from then on with kSdkErrReadFailed),
// and closing the stream never waits for the device. The test's argument must outlive
// the stream.
#pragma once

#include "engine/io/byte_stream.h"

extern const StreamInterface kFileStreamInterface;

// For a stream over a local file (this table): the reads that follow jump about the file
// (a description's probes, a seek's looks), so the system reads no more than each read
// asks for; false returns to the read-ahead that sequential reading wants. Any other
// stream (memory, downloads) ignores it.
void FileStreamAdviseRandom(ByteStream* stream, bool random);
