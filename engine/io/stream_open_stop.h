// The stop test of the stream opens made on one thread.
//
// A stream whose open waits on the network (an HTTP download: its connect, its response
// head, a body without a length that is fetched whole before the open ends) asks the
// test of the opening thread while it waits and gives up when it answers true. A stream
// over a disk file keeps the test for the reads of the device it makes later. The reader
// host sets it around the opens it makes for a player, so that a close ends them; no
// test is set otherwise.
//
// Threads: the test belongs to the thread that set it and is called on that thread only.
#pragma once

using StreamStopTest = bool (*)(void* arg);

// Sets (or, with null, clears) the test of this thread's stream opens.
void StreamSetOpenStop(StreamStopTest stop, void* arg);
// Whether this thread's test, if any, asks the open under way to give up.
bool StreamOpenStopped();
// This thread's test and its argument (null when none is set). A stream over a disk file
// opened under a test keeps it for its reads (file_stream.h).
void StreamGetOpenStop(StreamStopTest* stop, void** arg);
