// Files on a device that may stop answering, closed aside.
//
// Closing a file of a user-space file system (FUSE: exfat-fuse serves most exFAT cards)
// asks its daemon to flush the file, and the kernel waits for that answer without a
// timeout and without letting any signal end the wait. A card reader whose daemon stops
// answering so holds the thread that closes, for as long as the daemon likes; and the
// process cannot end either, since ending closes every file it still has open (the wait
// is the same) and a process ends only once all its threads have.
//
// FileCloseAside hands the close to a keeper: a small process that shares this process's
// table of open files (not its memory), started at the first use. The keeper closes the
// file, and waits there if the device does not answer; the caller goes on at once. When
// this process ends, the keeper still holds the table, so the end closes nothing and
// waits for nothing; the keeper then closes every other file it holds (sockets, pipes:
// the window's server and the parent see the end at once) and lastly the files marked
// with FileMarkAside, where it may wait, alone, until the device answers. Without a
// keeper (it could not start) a close aside is an ordinary close.
//
// Threads: any thread. The keeper runs no code of this program's threads: only system
// calls on its own stack.
#pragma once

namespace os {

// Marks an open file as one of a device that may stop answering: when this process
// ends, the keeper closes it after every other file.
void FileMarkAside(int fd);
// Closes fd (marked or not) without the calling thread, or the end of the process,
// waiting for the device. The number is taken away only once the keeper has closed it.
void FileCloseAside(int fd);
// Whether a keeper runs (tests).
bool FileKeeperRunning();

}  // namespace os
