// RTSP message parser: header block, headers and body of one message.
#include "engine/streaming/rtsp/rtsp_parser.h"

#include <cstdint>
#include <cstring>

#include "engine/base/mem.h"
#include "engine/base/text_util.h"

namespace {

// The terminator counts as a line end because headers are parsed from zero-terminated pieces;
// scans that stop here need no length.
bool IsLineEnd(char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

// The length must agree as well, so "Content" is not taken for "Content-Base". Case is ignored.
bool NameIs(const char* name, size_t n, const char* header) {
    return strlen(header) == n && StrNCaseCmp(name, header, n) == 0;
}

bool NameStarts(const char* name, size_t n, const char* prefix) {
    const size_t k = strlen(prefix);
    return n >= k && StrNCaseCmp(name, prefix, k) == 0;
}

// The end of the header block within n bytes (the empty line after it), or null. Old
// embedded servers end their lines in a bare LF: a LF, an optional CR and a LF end it.
const char* FindHeaderEnd(const char* text, size_t n) {
    for (size_t i = 0; i + 1 < n; i++) {
        if (text[i] != '\n')
            continue;
        // For "\r\n\r\n" the first LF is at i, the CR is skipped and the second LF ends the block.
        // If the CR is the last byte received, j reaches n and the caller waits for more. The
        // returned pointer lies behind the empty line.
        size_t j = i + 1;
        if (text[j] == '\r')
            j++;
        if (j < n && text[j] == '\n')
            return text + j + 1;
    }
    return nullptr;
}

int SetTextOnce(char** slot, const char* value) {
    const char* start = nullptr;
    size_t n = 0;
    // A value without a token returns 0 and so fails the message, even when the slot is already
    // filled and the value would not be used.
    if (!ScanToken(value, &start, &n))
        return 0;
    if (!*slot) {
        *slot = StrNDup(start, n);
        if (!*slot)
            return 0;
    }
    return 1;
}

// Two numbers of a "a-b" pair into 16-bit fields; false (nothing set) without the first.
bool ReadPair(const char* value, uint16_t* first, uint16_t* second) {
    uint32_t a = 0;
    uint32_t b = 0;
    const char* p = GetUIntAfterKey(value, nullptr, &a);
    if (!p)
        return false;
    *first = static_cast<uint16_t>(a);
    // Without a second number *second keeps what the caller put there; RtspParseTransport presets
    // 0xFFFF to tell one channel from two.
    if (GetUIntAfterKey(p, nullptr, &b))
        *second = static_cast<uint16_t>(b);
    return true;
}

int ParseRequestLine(RtspMsgObject* msg, const char* line, const char* word, size_t n, const char* after) {
    static const char* const kMethods[] = {"ANNOUNCE", "REDIRECT", "DESCRIBE", "SETUP", "PLAY",
                                           "PAUSE", "TEARDOWN", "OPTIONS", "SET_PARAMETER", "GET_PARAMETER"};
    (void)line;
    msg->method = kRtspResponse;
    // The index is cast to RtspMethodCode, so kMethods must keep the order of that enum and the
    // bound its length. Only the start of the word is compared, which works because no name in the
    // table begins with another.
    for (uint32_t i = 0; i < 10; i++) {
        const size_t k = strlen(kMethods[i]);
        if (n >= k && strncmp(word, kMethods[i], k) == 0) {
            msg->method = static_cast<RtspMethodCode>(i);
            break;
        }
    }
    // A request counts as 200 until a header objects, as RtspParseSession does with 454. answered
    // = 0 makes that function compare the identifier instead of storing it, so both are set before
    // the headers are read.
    msg->status = 200;
    msg->answered = 0;
    const char* url = nullptr;
    size_t url_length = 0;
    switch (msg->method) {
    case kRtspSetup:
        if (!ScanToken(after, &url, &url_length))
            return 0;
        // The track chosen here is the one a Transport header further down fills in. A SETUP for a
        // URL that matches no track fails the message. A reply does not pass through here and
        // keeps the current_track it finds.
        msg->current_track = RtspMsgFindTrackByUrl(msg, url, url_length);
        return msg->current_track ? 1 : 0;
    case kRtspPlay:
        // A PLAY may come without Range or Scale; clearing them keeps the values of an earlier
        // message from passing as its own.
        msg->range_present = 0;
        msg->scale = 0;
        return 1;
    default:
        return 1;
    }
}

int ParseContentType(RtspMsgObject* msg, const char* value, bool* is_sdp) {
    (void)msg;
    const char* type = nullptr;
    const char* subtype = nullptr;
    size_t n = 0;
    size_t m = 0;
    // Only the subtype decides: "application/sdp" reads as "application", then "sdp". A value
    // lacking either word fails the message.
    const char* p = ScanWord(value, &type, &n);
    if (!p || !ScanWord(p, &subtype, &m))
        return 0;
    *is_sdp = m >= 3 && strncmp(subtype, "sdp", 3) == 0;
    return 1;
}

// One header line (zero-terminated copy); 0 fails the message.
int ParseHeader(RtspMsgObject* msg, const char* line, uint32_t* content_length, bool* is_sdp) {
    const char* name = nullptr;
    size_t n = 0;
    const char* p = ScanWord(line, &name, &n);
    // A line that does not begin with a word is no header; it is passed over and the message goes
    // on.
    if (!p || name != line)
        return 1;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p != ':')
        return 1;
    const char* value = p + 1;
    // Both headers share one slot, so whichever comes first on this connection sets the base URL.
    if (NameIs(name, n, "Content-Base") || NameIs(name, n, "Content-Location"))
        return SetTextOnce(&msg->base_url, value);
    if (NameIs(name, n, "Content-Length")) {
        uint32_t v = 0;
        // An unreadable length leaves the caller's 0, which means no body; an unreadable CSeq
        // below, by contrast, fails the message.
        if (GetUIntAfterKey(value, nullptr, &v))
            *content_length = v;
        return 1;
    }
    if (NameIs(name, n, "Content-Type"))
        return ParseContentType(msg, value, is_sdp);
    if (NameIs(name, n, "CSeq")) {
        uint32_t v = 0;
        if (!GetUIntAfterKey(value, nullptr, &v))
            return 0;
        msg->cseq = v;
        msg->cseq_present = 1;
        return 1;
    }
    if (NameIs(name, n, "Location")) {
        const char* start = nullptr;
        size_t k = 0;
        // The flag is set only after the new URL is stored, so that RtspMsgGetRedirectUrl does not
        // hand out the old address as the target. A failure here does not fail the message.
        if (ScanToken(value, &start, &k) && RtspMsgSetUrl(msg, start, k) == kSdkOk)
            msg->redirected = 1;
        return 1;
    }
    if (NameIs(name, n, "Range"))
        return RtspParseRange(msg, value);
    if (NameIs(name, n, "RTP-Info"))
        return RtspParseRtpInfo(msg, value);
    if (NameIs(name, n, "Scale")) {
        GetIntAfterKey(value, nullptr, &msg->scale);
        return 1;
    }
    if (NameIs(name, n, "Session"))
        return RtspParseSession(msg, value);
    if (NameIs(name, n, "Transport"))
        return RtspParseTransport(msg, value);
    if (NameIs(name, n, "User-Agent")) {
        const char* start = nullptr;
        size_t k = 0;
        // A name given at creation or by an earlier message wins over this one.
        if (!msg->user_agent && ScanRestOfLine(value, &start, &k))
            msg->user_agent = StrNDup(start, k);
        return 1;
    }
    if (NameIs(name, n, "WWW-Authenticate")) {
        const char* start = nullptr;
        size_t k = 0;
        // The scheme has to be the whole word. ParseHead clears the flag once per message and
        // nothing here resets it, so a "Digest" line before or after a "Basic" one does no harm.
        if (ScanWord(value, &start, &k) && k == 5 && StrNCaseCmp(start, "Basic", 5) == 0)
            msg->basic_offered = 1;
        return 1;
    }
    if (NameIs(name, n, "Authorization")) {
        const char* key = LineFindKey(value, "username=");
        const char* start = nullptr;
        size_t k = 0;
        if (!key || !ScanWord(key + 9, &start, &k))
            return 1;
        if (!msg->user_name)
            msg->user_name = StrNDup(start, k);
        return 1;
    }
    return 1;
}

// Parses the header block (a zero-terminated copy); 0 fails the message.
int ParseHead(RtspMsgObject* msg, char* head, uint32_t* content_length, bool* is_sdp) {
    size_t n = 0;
    char* line = LineGetFolded(head, &n);
    const char* word = nullptr;
    size_t k = 0;
    const char* after = ScanWord(line, &word, &k);
    if (!after)
        return 0;
    // These describe the last message only and are cleared before its first line is judged, since
    // a header that is absent would not reset them.
    msg->rtp_info_present = 0;
    msg->cseq_present = 0;
    msg->basic_offered = 0;
    if (k >= 4 && (strncmp(word, "RTSP", 4) == 0 || strncmp(word, "HTTP", 4) == 0)) {
        // "RTSP/1.0 200 OK": the code follows the version.
        const char* p = after;
        // after stands at "/1.0 200 OK"; stepping over "/1.0" keeps the scan from reading the 1 of
        // the version as the status. The line-end test stops it on a shorter line.
        for (int i = 0; i < 4 && !IsLineEnd(*p); i++)
            p++;
        uint32_t status = 0;
        if (!GetUIntAfterKey(p, nullptr, &status))
            return 0;
        msg->status = status;
        // Set before the headers are read, because RtspParseSession treats a reply and a request
        // differently.
        msg->answered = 1;
        msg->method = kRtspResponse;
        msg->http_reply = strncmp(word, "HTTP", 4) == 0 ? 1 : 0;
    } else if (!ParseRequestLine(msg, line, word, k, after)) {
        return 0;
    } else {
        msg->http_reply = 0;
    }
    char* p = line + n;
    while (*p) {
        line = LineGetFolded(p, &n);
        if (n == 0 || line[0] == '\r' || line[0] == '\n')
            break;
        p = line + n;
        // The line is cut off for the time of the call so that searches cannot run into the next
        // header; the overwritten character is that header's first and is put back before the loop
        // goes on.
        const char saved = *p;
        *p = '\0';
        const int ok = ParseHeader(msg, line, content_length, is_sdp);
        *p = saved;
        if (!ok)
            return 0;
    }
    return 1;
}

}  // namespace

namespace {

// The Content-Length of a header block that could not be parsed, so that its body can
// be passed over with it (0 when there is none).
size_t BodyLengthOf(const char* head, size_t n) {
    static const char kName[] = "Content-Length";
    const size_t k = sizeof(kName) - 1;
    for (size_t i = 0; i + k < n; i++) {
        // The name counts only at the start of a line, so the same text inside another header's
        // value is not taken.
        if ((i == 0 || head[i - 1] == '\n') && StrNCaseCmp(head + i, kName, k) == 0) {
            size_t j = i + k;
            while (j < n && (head[j] == ' ' || head[j] == '\t'))
                j++;
            // A longer name such as "Content-Length-X" reaches this point without a colon, and the
            // search goes on.
            if (j >= n || head[j] != ':')
                continue;
            j++;
            while (j < n && (head[j] == ' ' || head[j] == '\t'))
                j++;
            size_t value = 0;
            // The value sticks at SIZE_MAX instead of wrapping: the test leaves room for value *
            // 10 + 9, and once at the maximum each further digit keeps it there.
            for (; j < n && head[j] >= '0' && head[j] <= '9'; j++)
                value = value > (SIZE_MAX - 9) / 10 ? SIZE_MAX : value * 10 + static_cast<size_t>(head[j] - '0');
            return value;
        }
    }
    return 0;
}

}  // namespace

const char* RtspParseMessage(RtspMsgObject* msg, const char* text, size_t* length, int* parsed) {
    int result = 0;
    size_t skip = 0;
    const size_t given = *length;
    const char* p = RtspParseMessageWithin(msg, text, length, SIZE_MAX, &result, &skip);
    // The inner result is 1 for a message, 0 when bytes are still missing and -1 for a header
    // block that was refused. *parsed folds the last two into 0, so only the null return tells a
    // refusal from waiting.
    if (parsed)
        *parsed = result == 1 ? 1 : 0;
    if (result < 0) {
        *length = given;  // nothing consumed
        return nullptr;
    }
    return p;
}

const char* RtspParseMessageWithin(RtspMsgObject* msg, const char* text, size_t* length, size_t limit, int* parsed,
                                   size_t* skip) {
    *parsed = 0;
    *skip = 0;
    // Empty lines ahead of a message are consumed even if the message itself is incomplete; the
    // caller has to continue from the returned pointer with the reduced *length.
    for (;;) {
        const size_t blank = *length >= 2 && text[0] == '\r' && text[1] == '\n' ? 2 : *length >= 1 && text[0] == '\n' ? 1 : 0;
        if (!blank)
            break;
        text += blank;
        *length -= blank;
    }
    const char* head_end = FindHeaderEnd(text, *length);
    if (!head_end)
        return text;
    const size_t head_length = static_cast<size_t>(head_end - text);
    // A separate copy is needed because ParseHead writes terminators into the text, and the
    // caller's buffer may have to be parsed again.
    char* head = StrNDup(text, head_length);
    if (!head)
        return text;  // tried again with the next bytes
    uint32_t content_length = 0;
    bool is_sdp = false;
    const int ok = ParseHead(msg, head, &content_length, &is_sdp);
    // msg may already hold values from the headers before the one that failed. *length no longer
    // counts the header block, but the body is left to the caller, who drops *skip bytes as they
    // arrive.
    if (!ok) {
        // Passed over whole, body included, so that what follows can still be read.
        *skip = BodyLengthOf(head, head_length);
        MemFree(head);
        *length -= head_length;
        *parsed = -1;
        return head_end;
    }
    MemFree(head);
    // The previous body stays allocated until another replaces it; has_body tells whether it
    // belongs to this message.
    msg->has_body = 0;
    // Subtracting after the first test avoids an overflowing sum. With limit 1000, a head of 200
    // and a body of 900, 200 > 100 holds, so the message is reported at once and *skip is 900.
    if (content_length > limit || head_length > limit - content_length) {
        // The body can never be held: the message is read without it.
        if (is_sdp) {
            // An earlier description is dropped so that it is not mistaken for the one that was
            // too large to hold.
            MemFree(msg->sdp);
            msg->sdp = nullptr;
            msg->sdp_length = 0;
        }
        *skip = content_length;
        *length -= head_length;
        *parsed = 1;
        return head_end;
    }
    // Nothing but the leading empty lines is consumed, so the same header block is parsed again on
    // the next call. The effect of a header on msg must therefore be the same when repeated, and
    // fields such as status change before *parsed says 1.
    if (content_length > *length - head_length)
        return text;  // the body has not all arrived
    if (content_length) {
        char* body = StrNDup(head_end, content_length);
        if (!body)
            return text;
        // msg takes ownership of the copy. A description is found through sdp and sdp_length and
        // leaves has_body at 0.
        if (is_sdp) {
            MemFree(msg->sdp);
            msg->sdp = body;
            msg->sdp_length = content_length;
        } else {
            MemFree(msg->body);
            msg->body = body;
            msg->body_length = content_length;
            msg->has_body = 1;
        }
    }
    *length -= head_length + content_length;
    *parsed = 1;
    return head_end + content_length;
}

int RtspParseSession(RtspMsgObject* msg, const char* value) {
    // The identifier runs to a ';' or a blank: '+', '$' and the like belong to it.
    const char* start = nullptr;
    size_t n = 0;
    if (!ScanToken(value, &start, &n))
        return 0;
    if (msg->answered) {
        // How long the server keeps an idle session (seconds), which sets the keep-alive.
        const char* timeout = LineFindKey(start + n, "timeout=");
        uint32_t seconds = 0;
        // "4711;timeout=60" stores "4711" and 60. A timeout of 0 or an unreadable one leaves the
        // earlier value.
        if (timeout && GetUIntAfterKey(timeout + 8, nullptr, &seconds) && seconds)
            msg->session_timeout = seconds;
        if (!msg->session) {
            msg->session = StrNDup(start, n);
            return msg->session ? 1 : 0;
        }
        return 1;
    }
    // The length test keeps "47" from passing for "4711". A mismatch still returns 1: the request
    // is readable, and 454 (session not found) is left in status for its answer. Without a session
    // of our own nothing is compared.
    if (msg->session && (strlen(msg->session) != n || strncmp(msg->session, start, n) != 0))
        msg->status = 454;
    return 1;
}

int RtspParseRange(RtspMsgObject* msg, const char* value) {
    // Tested first, as "npt=now-" would otherwise go through the npt branch and be read as a
    // number.
    if (LineFindKey(value, "now")) {
        msg->range_start = 0;
        msg->range_end = 0x7FFFFFFF;
        msg->range_present = 1;
        return 1;
    }
    const char* clock = LineFindKey(value, "clock=");
    if (clock) {
        // Absolute times: only the start is kept (GET_PARAMETER's answer names it).
        uint32_t date = 0;
        uint32_t time = 0;
        const char* p = GetUIntAfterKey(clock + 6, nullptr, &date);
        // The 'T' has to follow the date directly, else the message fails. With no number after
        // "clock=", p is null and both fields become 0, yet the range counts as present.
        if (p && *p != 'T')
            return 0;
        if (p)
            GetSecondsMsAfterKey(p + 1, nullptr, &time);
        msg->clock_start_date = p ? date : 0;
        msg->clock_start_time = p ? time : 0;
        msg->range_npt = 0;
        msg->range_present = 1;
        return 1;
    }
    uint32_t start = 0;
    uint32_t end = 0;
    const char* npt = LineFindKey(value, "npt=");
    if (npt) {
        const char* p = npt + 4;
        // One colon anywhere in the rest of the line selects the h:m:s form for both ends.
        // "10.5-20" gives 10500 and 20000 ms; "0:01:30-" gives 90000 and no end.
        const bool clock_form = LineFindKey(p, ":") != nullptr;
        const char* q = clock_form ? GetClockMsAfterKey(p, nullptr, &start) : GetSecondsMsAfterKey(p, nullptr, &start);
        const char* dash = q ? LineFindKey(q, "-") : nullptr;
        if (dash) {
            const char* e = dash + 1;
            while (*e == ' ')
                e++;
            // An open range such as "10-" has no digit here and keeps end at 0. Any other unit,
            // without "npt=", is recorded as 0 to 0.
            if (*e >= '0' && *e <= '9') {
                if (clock_form)
                    GetClockMsAfterKey(e, nullptr, &end);
                else
                    GetSecondsMsAfterKey(e, nullptr, &end);
            }
        }
    }
    msg->range_start = start;
    msg->range_end = end;
    msg->range_npt = 1;
    msg->range_present = 1;
    return 1;
}

int RtspParseRtpInfo(RtspMsgObject* msg, const char* value) {
    // Sequence number and time hold for one reply only, so tracks this header does not name must
    // lose their mark.
    for (uint32_t i = 0; i < msg->track_count; i++)
        msg->tracks[i]->rtp_info_present = 0;
    const char* url = nullptr;
    size_t url_length = 0;
    uint32_t seq = 0;
    uint32_t rtptime = 0;
    uint32_t ssrc = 0;
    const char* p = value;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == ';')
            p++;
        if (IsLineEnd(*p) || *p == ',') {
            // The entry ends: apply it to its track. An entry that names no track (the
            // aggregate URL, a stream not set up) is passed over: the reply stands.
            RtspMsgTrack* track = url ? RtspMsgFindTrackByRtpInfoUrl(msg, url, url_length) : nullptr;
            if (track) {
                track->rtp_info_seq = static_cast<uint16_t>(seq);
                track->rtp_info_time = rtptime;
                track->rtp_info_present = 1;
                // An identifier already known, for instance from the Transport header, is kept.
                if (!track->ssrc)
                    track->ssrc = ssrc;
                msg->rtp_info_present = 1;
            }
            url = nullptr;
            if (IsLineEnd(*p))
                return 1;
            p++;
            continue;
        }
        const char* name = nullptr;
        size_t n = 0;
        const char* after = ScanWord(p, &name, &n);
        if (!after) {
            // Nothing readable is left: the entry ends with the line.
            while (!IsLineEnd(*p))
                p++;
            // Going round again with p at the line end applies what was gathered and then returns.
            continue;
        }
        const char* field_end = after;
        while (!IsLineEnd(*field_end) && *field_end != ';' && *field_end != ',')
            field_end++;
        if (*after == '=') {
            if (NameIs(name, n, "url")) {
                url = after + 1;
                url_length = 0;
                // The URL runs to ';', ',' or the line end.
                while (!IsLineEnd(url[url_length]) && url[url_length] != ';' && url[url_length] != ',')
                    url_length++;
                // The URL may hold characters that end a word, so its own end replaces the one
                // found before.
                field_end = url + url_length;
            } else if (NameIs(name, n, "seq")) {
                GetUIntAfterKey(after, nullptr, &seq);
            } else if (NameIs(name, n, "rtptime")) {
                GetUIntAfterKey(after, nullptr, &rtptime);
            } else if (NameIs(name, n, "ssrc")) {
                GetHexAfterKey(after, nullptr, &ssrc);
            }
        }
        p = field_end;
    }
}

int RtspParseTransport(RtspMsgObject* msg, const char* value) {
    // Null when no SETUP has chosen a track; the port, channel and ssrc parameters are then passed
    // over, while destination is still read.
    RtspMsgTrack* track = msg->current_track;
    const char* p = value;
    while (!IsLineEnd(*p)) {
        while (*p == ' ' || *p == '\t' || *p == ';')
            p++;
        if (IsLineEnd(*p))
            break;
        const char* name = nullptr;
        size_t n = 0;
        const char* after = ScanWord(p, &name, &n);
        if (!after)
            break;
        const char* end = after;
        while (!IsLineEnd(*end) && *end != ';')
            end++;
        // The parameter's value alone, so that number scans stop at its end.
        char parameter[128] = {};
        // A longer value is cut to 127 bytes; the zero-filled array supplies the terminator.
        const size_t k = static_cast<size_t>(end - after) < sizeof(parameter) - 1 ? static_cast<size_t>(end - after)
                                                                                   : sizeof(parameter) - 1;
        memcpy(parameter, after, k);
        // Names are compared from their start, so "client_port" fits no branch, and neither does
        // the leading "RTP/AVP".
        if (NameStarts(name, n, "server_port") && track) {
            ReadPair(parameter, &track->server_rtp, &track->server_rtcp);
        } else if (NameStarts(name, n, "interleaved") && track) {
            // The channels the server chose; one alone is the RTP channel, RTCP the next.
            uint16_t rtp = 0;
            uint16_t rtcp = 0xFFFF;
            if (ReadPair(parameter, &rtp, &rtcp)) {
                track->server_rtp = rtp;
                // "interleaved=2" leaves the marker 0xFFFF and yields channels 2 and 3, the same
                // as "interleaved=2-3".
                track->server_rtcp = rtcp == 0xFFFF ? static_cast<uint16_t>(rtp + 1) : rtcp;
            }
        } else if (NameStarts(name, n, "port") && n == 4 && track) {
            // Kept apart from server_port, because RtspMulticastSetUpTrack takes a nonzero
            // multicast_rtp as the sign that the reply named the group's ports.
            ReadPair(parameter, &track->multicast_rtp, &track->multicast_rtcp);
        } else if (NameStarts(name, n, "ssrc") && track) {
            GetHexAfterKey(parameter, nullptr, &track->ssrc);
        } else if (NameStarts(name, n, "destination") && !msg->destination) {
            const char* host = nullptr;
            size_t h = 0;
            // The scan starts behind the '=' so that it does not become part of the host.
            if (ScanToken(parameter + (parameter[0] == '=' ? 1 : 0), &host, &h))
                msg->destination = StrNDup(host, h);
        }
        p = end;
    }
    return 1;
}
