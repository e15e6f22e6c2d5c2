// FileReadWorker: reads of a disk file that the reading thread may give up.
//
// A card reader that stops answering leaves a read of the device waiting in the system
// for as long as it likes, perhaps for ever. A stream whose owner must be able to end
// (a player that closes, a collection that is cancelled) reads through a worker: each
// read runs on the worker's own thread, into the worker's own buffer, over the file the
// stream lends it; the reading thread waits for it and asks its stop test every 20 ms.
// When the test answers true while the read still waits, the reading thread gives the
// read up (FileReadWorkerRead answers kSdkErrReadFailed) and the worker is abandoned: it
// owns the file from then on, and its thread ends by itself once the system's read
// returns, closing the file and freeing everything it had. Nothing of the reading thread
// (its buffer, the stream, the test's argument) is touched after it gave up.
//
// Threads: one reading thread at a time per worker (the stream's owner serialises its
// reads and its end); the worker's thread is detached and frees the worker once it is
// ended or abandoned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_file.h"
#include "engine/io/stream_open_stop.h"

struct FileReadWorker;

// A worker over file (a disk file, which stays the caller's unless a read is given up);
// null when no thread could be started.
FileReadWorker* FileReadWorkerStart(SdkFile* file);
// Reads up to n bytes at position into buffer: the count, 0 at the end, -1 for a failure
// of the system, or kSdkErrReadFailed when stop(stop_arg) asked to give the read up
// (the worker is then abandoned and must not be used again).
int64_t FileReadWorkerRead(FileReadWorker* worker, uint64_t position, void* buffer, size_t n, StreamStopTest stop,
                           void* stop_arg, bool* abandoned);
// No more reads (none runs): the thread frees the worker and ends; the file is the
// caller's to close. Null is ignored.
void FileReadWorkerEnd(FileReadWorker* worker);
// Workers whose thread has not ended yet, ended and abandoned ones included (tests).
uint32_t FileReadWorkersRunning();
