// stall_card_fs: a folder served read-only through FUSE as a card reader that a test can
// stop, for the tests of a card that stops answering.
//
// Usage: stall_card_fs FOLDER MOUNTPOINT
//
// Every request reaches this daemon: names and attributes are never cached by the
// kernel (a stat, an open or a path lookup asks each time), file data is read with
// direct I/O (every read asks), and a close asks too (flush is answered, so the kernel
// keeps sending it on every close). A test stops the card by stopping the daemon
// (SIGSTOP): from then on every call that reaches the card waits in the kernel, as with
// a USB reader that stops answering, until SIGCONT. SIGTERM unmounts and ends it. It
// dies with the thread that started it (so a test that crashes leaves no daemon
// holding the mount), and auto_unmount takes the mount away when it dies.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string g_folder;

std::string Backing(const char* path) { return g_folder + path; }

void* Init(fuse_conn_info*, fuse_config* cfg) {
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    return lstat(Backing(path).c_str(), st) == -1 ? -errno : 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    DIR* dir = opendir(Backing(path).c_str());
    if (!dir)
        return -errno;
    while (dirent* e = readdir(dir)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = static_cast<mode_t>(e->d_type) << 12;
        if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)))
            break;
    }
    closedir(dir);
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    const int fd = open(Backing(path).c_str(), O_RDONLY);
    if (fd == -1)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    fi->direct_io = 1;
    return 0;
}

int Read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t got = pread(static_cast<int>(fi->fh), buf, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int Flush(const char*, fuse_file_info*) { return 0; }

int Release(const char*, fuse_file_info* fi) {
    close(static_cast<int>(fi->fh));
    return 0;
}

int StatFs(const char* path, struct statvfs* st) {
    return statvfs(Backing(path).c_str(), st) == -1 ? -errno : 0;
}

int ReadLink(const char* path, char* buf, size_t size) {
    const ssize_t n = readlink(Backing(path).c_str(), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = 0;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: stall_card_fs FOLDER MOUNTPOINT\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    char* folder = realpath(argv[1], nullptr);
    if (!folder) {
        std::perror(argv[1]);
        return 2;
    }
    g_folder = folder;
    std::free(folder);
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.flush = Flush;
    ops.release = Release;
    ops.statfs = StatFs;
    ops.readlink = ReadLink;
    char name[] = "stall_card_fs";
    char foreground[] = "-f";
    char options_flag[] = "-o";
    char options[] = "ro,auto_unmount,fsname=stallcard";
    char* fuse_argv[] = {name, foreground, options_flag, options, argv[2], nullptr};
    return fuse_main(5, fuse_argv, &ops, nullptr);
}
