// The head of an HTTP/1.1 response: status line and the header fields the client
// needs (RFC 9112): Content-Length and Transfer-Encoding.
//
// Contract: the parser reads only the bytes it is given (the text need not be
// terminated) and changes nothing. Field names are compared without regard to case.
// Lines end in CR LF or in a bare LF (RFC 9112, 2.2), the empty line that ends the head
// included.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_status.h"

struct HttpResponseHead {
    uint32_t status;          // the status code
    uint32_t has_length;      // 1 when Content-Length was given (and no chunked coding)
    uint64_t content_length;  // bytes of the body when has_length
    uint32_t chunked;         // 1 when the body comes in the chunked coding
    size_t head_bytes;        // bytes of the head, its empty line included
};

// The head at the start of text[0..n): kSdkOk; 0x80000053 while the empty line that
// ends it has not arrived; 0x80000041 for a status line that is not "HTTP/" with a
// three-digit code, a Content-Length that is not a decimal number (or two that
// differ), or a head that fills max_head_bytes without ending.
SdkStatus HttpParseHead(const char* text, size_t n, size_t max_head_bytes, HttpResponseHead* head);
// What a status code means for the client: 0 for 200; 0x80000010 ("File not found")
// for 404, 0x8000004A ("Invalid request") for other codes from 400, 0x80000045
// ("Internal server error") from 500, 0x80000000 for every other code (redirections
// are not followed).
SdkStatus HttpStatusResult(uint32_t status);
// Whether a status code sends the client elsewhere (301, 302, 303, 307, 308).
bool HttpStatusRedirects(uint32_t status);
