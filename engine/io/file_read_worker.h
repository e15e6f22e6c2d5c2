// FileReadWorker: a disk file whose every call the calling thread may give up.
//
// A card reader that stops answering leaves a call of the device (an open, the size
// asked of the file, a read, a close) waiting in the system for as long as it likes,
// perhaps for ever. A stream whose owner must be able to end (a player that closes, a
// collection that is cancelled) opens and reads its file through a worker: the file is
// the worker's, opened, read and closed on the worker's own thread, read into the
// worker's own buffer. The calling thread waits for an open or a read and asks its stop
// test every 20 ms; when the test answers true while the call still waits, the calling
// thread gives the call up (the open fails, FileReadWorkerRead answers
// kSdkErrReadFailed) and the worker is abandoned. Its thread ends by itself once the
// system's call returns, closing the file and freeing everything it had. Nothing of the
// calling thread (its buffer, the stream, the test's argument) is touched after it gave
// up. The file is opened with FileOpenAside and closed with FileCloseAside: its close
// waits for the device neither on the worker's thread nor at the end of the process.
//
// Threads: one calling thread at a time per worker (the stream's owner serialises its
// calls and its end); the worker's thread is detached and frees the worker once it is
// ended or abandoned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_status.h"
#include "engine/io/stream_open_stop.h"

struct FileReadWorker;

// Opens path (UTF-16) for reading on a new worker, with *size the file's size then.
// Null when the file does not open (*status kSdkErrFileNotFound), when stop(stop_arg)
// asked to give the open up (kSdkErrReadFailed) or when no thread could start
// (kSdkErrNoMemory).
FileReadWorker* FileReadWorkerOpen(const char16_t* path, StreamStopTest stop, void* stop_arg, uint64_t* size,
                                   SdkStatus* status);
// Reads up to n bytes at position into buffer: the count, 0 at the end, -1 for a failure
// of the system, or kSdkErrReadFailed when stop(stop_arg) asked to give the read up
// (the worker is then abandoned and must not be used again).
int64_t FileReadWorkerRead(FileReadWorker* worker, uint64_t position, void* buffer, size_t n, StreamStopTest stop,
                           void* stop_arg, bool* abandoned);
// Tells the system how the next reads go (FileAdviseRandom); it never waits for the device.
void FileReadWorkerAdviseRandom(FileReadWorker* worker, bool random);
// No more calls (none runs): the thread closes the file, frees the worker and ends; the
// calling thread does not wait for it. Null is ignored.
void FileReadWorkerEnd(FileReadWorker* worker);
// Workers whose thread has not ended yet, ended and abandoned ones included (tests).
uint32_t FileReadWorkersRunning();
