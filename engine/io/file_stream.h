// The byte-stream implementation over a local file or a memory block (byte_stream.h).
//
// Open takes a path (opened for reading) or, with a memory size, a memory block whose
// first 4 bytes are the big-endian data length; the size is taken once, at open.
// Cursors over a file may have a read-ahead buffer; memory cursors read directly.
// Only read streams exist (mode 0): the table has no Write and no GetAvailable.
#pragma once

#include "engine/io/byte_stream.h"

extern const StreamInterface kFileStreamInterface;
