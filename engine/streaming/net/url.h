// Components of a URL (narrow text): host, port, path, file name, and the name of a
// temporary file for a download.
//
// Contract: every result text is a new MemAlloc block owned by the caller (MemFree);
// null when the URL has no such component or memory runs out. The host is the first run of
// letters, digits, '.', '-' and '_' after "://" (or from the start without "://").
#pragma once

#include <cstddef>
#include <cstdint>

// The temporary file name's room in UTF-16 characters, terminator included.
inline constexpr size_t kTempFileNameChars = 128;

char* UrlGetHost(const char* url);
// Takes a login ("user:password@" before the host, as camera manuals write it) out of url
// in place and returns it without the '@', its %XX escapes decoded; null when url has
// none (or memory runs out, when url is left as it was). A decoded login may hold zero
// bytes (%00): *length (when given) is its length (0 without a login).
char* UrlTakeUserInfo(char* url, size_t* length = nullptr);
// url as messages and logs may show it: the password of a login (what follows the first
// ':' of the text UrlTakeUserInfo would take out) replaced by "***", the user name kept.
// A new text, or null when memory runs out.
char* UrlHidePassword(const char* url);
// The decimal number right after a ':' that directly follows the host; 0 when there is
// none (no ':' there, or no digit after it). A number above 65,535 is returned as it is
// so that the caller can refuse it.
uint32_t UrlGetPort(const char* url);
// The text after the host and its port: from the first '/' after a ':' that follows
// the host, else everything after the host. Null when that is empty.
char* UrlGetPath(const char* url);
// The text after the last '/' (without any '/', after the last '\'), ending before the
// last '?' after it. Null when the URL has neither separator.
char* UrlGetFileName(const char* url);
// A new UTF-16 name (MemAlloc, kTempFileNameChars characters): the URL's file name, cut
// to fit, then '_' and a random 32-bit number in decimal (RandomWord). Null when the URL
// has no '/' or '\'.
char16_t* MakeTempFileName(const char* url);
