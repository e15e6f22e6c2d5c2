// The SDP parser: turns a session description (RFC 4566, with the 3GPP and vendor
// attributes streaming servers add) into the records of sdp_session.h.
//
// Contract: SdpParse reads a writable, zero-terminated text (it folds continuation lines
// and upper-cases names in place) and refuses it with 0x80000041 at the first malformed
// line; unknown attributes and fmtp keys are accepted and ignored. Attributes that belong
// to a track ("rtpmap", "fmtp", "framesize", "framerate", "cliprect", "x-ibufsize") are
// ignored before the first "m=" line. An eleventh "m=" line refuses the text.
// SdpValidate then needs at least one track and settles durations and bit rates. A
// track needs no control: each media line is a track of its own (a description file
// names none); whoever sets tracks up by RTSP needs one per track of several.
// Threads: none; no state is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/sdk_status.h"
#include "engine/streaming/sdp/sdp_session.h"

SdkStatus SdpParse(SdpSession* session, char* text, size_t length);
SdkStatus SdpValidate(SdpSession* session);

// Line handlers: (session, text after "x=", its length) -> 1 accepted, 0 malformed.
int SdpParseMediaLine(SdpSession* session, char* text, size_t length);
int SdpParseAttribute(SdpSession* session, char* text, size_t length);
int SdpParseBandwidth(SdpSession* session, char* text, size_t length);

PayloadKind SdpPayloadKindFromEncoding(const char* name);
// "CELP-cbr" 0, "CELP-vbr" 1, "AAC-lbr" 2, "AAC-hbr" 3 (case-insensitive prefix), else -1.
int32_t SdpGenericModeFromName(const char* word);
// The bit rate of a track that names none: 300,000 for video kinds, 128,000 for MPEG-4
// audio, 20,000 for speech, 10,000 for text, else 0.
uint32_t SdpDefaultBitrate(const SdpTrack* track);
