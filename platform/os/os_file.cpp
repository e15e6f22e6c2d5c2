#include "platform/os/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace os {

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            i++;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c - 0xDC00);  // a byte of a path that was not UTF-8
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // unpaired surrogate
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Utf16ToUtf8(const char16_t* text) {
    return text ? Utf16ToUtf8(std::u16string_view(text)) : std::string();
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        uint32_t c = 0xFFFD;
        size_t need = 0;
        if (b0 < 0x80) {
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            c = b0 & 0x1F;
            need = 1;
        } else if ((b0 & 0xF0) == 0xE0) {
            c = b0 & 0x0F;
            need = 2;
        } else if ((b0 & 0xF8) == 0xF0) {
            c = b0 & 0x07;
            need = 3;
        }
        i++;
        if (need) {
            if (i + need > text.size()) {
                c = 0xFFFD;
                i = text.size();
            } else {
                for (size_t k = 0; k < need; k++, i++) {
                    const auto b = static_cast<unsigned char>(text[i]);
                    if ((b & 0xC0) != 0x80) {
                        c = 0xFFFD;
                        break;
                    }
                    c = (c << 6) | (b & 0x3F);
                }
            }
        }
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else if (c > 0x10FFFF) {
            out += u'\uFFFD';
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::u16string PathToUtf16(std::string_view path) {
    std::u16string out;
    out.reserve(path.size());
    size_t i = 0;
    while (i < path.size()) {
        const auto b0 = static_cast<unsigned char>(path[i]);
        size_t need = 0;
        uint32_t c = b0;
        uint32_t min = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1, c = b0 & 0x1F, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2, c = b0 & 0x0F, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3, c = b0 & 0x07, min = 0x10000;
        }
        bool valid = b0 < 0x80 || need > 0;
        if (need > 0) {
            if (i + need >= path.size()) {
                valid = false;
            } else {
                for (size_t k = 1; k <= need; k++) {
                    const auto b = static_cast<unsigned char>(path[i + k]);
                    if ((b & 0xC0) != 0x80) {
                        valid = false;
                        break;
                    }
                    c = (c << 6) | (b & 0x3F);
                }
            }
            valid = valid && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        }
        if (!valid) {
            // Kept as a lone surrogate that Utf16ToUtf8 turns back into the same byte.
            out += static_cast<char16_t>(0xDC00 + b0);
            i++;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += need + 1;
    }
    return out;
}

int FileOpen(const char16_t* path, FileMode mode) {
    if (!path || !path[0])
        return -1;
    int flags = O_CLOEXEC;
    switch (mode) {
    case FileMode::kRead: flags |= O_RDONLY; break;
    case FileMode::kWriteExisting: flags |= O_WRONLY | O_TRUNC; break;
    case FileMode::kReadWriteExisting: flags |= O_RDWR | O_TRUNC; break;
    case FileMode::kWriteCreate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case FileMode::kReadWriteCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    const std::string utf8 = Utf16ToUtf8(path);
    int fd;
    do {
        fd = open(utf8.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int FileCreateNew(const char16_t* path, int* error) {
    if (error)
        *error = EINVAL;
    if (!path || !path[0])
        return -1;
    const std::string utf8 = Utf16ToUtf8(path);
    int fd;
    do {
        fd = open(utf8.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && error)
        *error = errno;
    return fd;
}

int FileOpenPrivate(const char16_t* path) {
    if (!path || !path[0])
        return -1;
    const std::string utf8 = Utf16ToUtf8(path);
    int fd;
    do {
        fd = open(utf8.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
        fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int64_t FileReadAt(int fd, uint64_t offset, void* buffer, size_t n) {
    ssize_t got;
    do {
        got = pread(fd, buffer, n, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

void FileAdviseRandom(int fd, bool random) {
    if (fd >= 0)
        posix_fadvise(fd, 0, 0, random ? POSIX_FADV_RANDOM : POSIX_FADV_NORMAL);
}

void FileClose(int fd, bool flush) {
    if (fd < 0)
        return;
    if (flush)
        fsync(fd);
    close(fd);
}

int64_t FileRead(int fd, void* buffer, size_t n) {
    ssize_t got;
    do {
        got = read(fd, buffer, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

int64_t FileWrite(int fd, const void* buffer, size_t n) {
    const auto* p = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t put = write(fd, p + done, n - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return done ? static_cast<int64_t>(done) : -1;
        }
        done += static_cast<size_t>(put);
    }
    return static_cast<int64_t>(done);
}

int64_t FileSeek(int fd, int64_t offset, bool from_start) {
    return lseek(fd, offset, from_start ? SEEK_SET : SEEK_CUR);
}

int64_t FileSize(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    return st.st_size;
}

bool FileRemove(const char16_t* path) {
    if (!path)
        return false;
    return unlink(Utf16ToUtf8(path).c_str()) == 0;
}

std::string TempDir() {
    std::string dir;
    if (const char* env = std::getenv("TMPDIR"); env && env[0])
        dir = env;
    else
        dir = "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

}  // namespace os
