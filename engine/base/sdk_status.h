// SdkStatus: the engine's 32-bit result convention.
//
// Zero (or, for operations that count, a non-negative number) is success; every
// failure has the top bit set, so it is negative as a signed value. Failures are
// returned up the call chain; nothing in the engine throws.
#pragma once

#include <cstdint>

using SdkStatus = int32_t;

constexpr SdkStatus SdkCode(uint32_t value) {
    return static_cast<SdkStatus>(value);
}

constexpr bool SdkFailed(SdkStatus status) {
    return status < 0;
}

inline constexpr SdkStatus kSdkOk = 0;

// Codes a host shows (PlayerExGetErrorString gives their text).
inline constexpr SdkStatus kSdkErrNoMemory = SdkCode(0x80000001);
inline constexpr SdkStatus kSdkErrThreadCreate = SdkCode(0x80000002);
inline constexpr SdkStatus kSdkErrSystemInit = SdkCode(0x80000003);
inline constexpr SdkStatus kSdkErrNetworkSystem = SdkCode(0x80000004);
inline constexpr SdkStatus kSdkErrFileNotFound = SdkCode(0x80000010);
inline constexpr SdkStatus kSdkErrFileCreate = SdkCode(0x80000011);
inline constexpr SdkStatus kSdkErrUnsupportedFunction = SdkCode(0x80000016);
inline constexpr SdkStatus kSdkErrRandomAccess = SdkCode(0x80000017);
inline constexpr SdkStatus kSdkErrUnsupportedUrl = SdkCode(0x80000018);
inline constexpr SdkStatus kSdkErrUnsupportedFile = SdkCode(0x80000019);
inline constexpr SdkStatus kSdkErrStreamSyntax = SdkCode(0x8000001A);
inline constexpr SdkStatus kSdkErrEncrypted = SdkCode(0x80000020);
inline constexpr SdkStatus kSdkErrExpired = SdkCode(0x80000022);
inline constexpr SdkStatus kSdkErrUnsupportedAudioCodec = SdkCode(0x80000030);
inline constexpr SdkStatus kSdkErrUnsupportedVideoCodec = SdkCode(0x80000031);
inline constexpr SdkStatus kSdkErrUnsupportedTextCodec = SdkCode(0x80000032);
inline constexpr SdkStatus kSdkErrAudioDecoderInit = SdkCode(0x80000033);
inline constexpr SdkStatus kSdkErrVideoDecoderInit = SdkCode(0x80000034);
inline constexpr SdkStatus kSdkErrTextDecoderInit = SdkCode(0x80000035);
inline constexpr SdkStatus kSdkErrAudioOutputInit = SdkCode(0x8000003B);
inline constexpr SdkStatus kSdkErrVideoOutputInit = SdkCode(0x8000003C);
inline constexpr SdkStatus kSdkErrSocketCreate = SdkCode(0x80000040);
inline constexpr SdkStatus kSdkErrProtocolSyntax = SdkCode(0x80000041);
inline constexpr SdkStatus kSdkErrSend = SdkCode(0x80000042);
inline constexpr SdkStatus kSdkErrRecv = SdkCode(0x80000043);
inline constexpr SdkStatus kSdkErrTimeout = SdkCode(0x80000044);
inline constexpr SdkStatus kSdkErrServerInternal = SdkCode(0x80000045);
inline constexpr SdkStatus kSdkErrNoConnection = SdkCode(0x80000046);
inline constexpr SdkStatus kSdkErrDisconnected = SdkCode(0x80000047);
inline constexpr SdkStatus kSdkErrNoResponse = SdkCode(0x80000048);
inline constexpr SdkStatus kSdkErrNoData = SdkCode(0x80000049);
inline constexpr SdkStatus kSdkErrInvalidRequest = SdkCode(0x8000004A);
inline constexpr SdkStatus kSdkErrUrlMoved = SdkCode(0x8000004F);
// A server wants a login that the client cannot give (none, or refused).
inline constexpr SdkStatus kSdkErrAuthorization = SdkCode(0x80000050);

// Codes used inside the engine; they have a text too, for tools and logs.
inline constexpr SdkStatus kSdkErrBadArgument = SdkCode(0x80000000);
inline constexpr SdkStatus kSdkErrReadFailed = SdkCode(0x80000012);
inline constexpr SdkStatus kSdkErrWriteFailed = SdkCode(0x80000013);
inline constexpr SdkStatus kSdkErrPosition = SdkCode(0x80000015);
inline constexpr SdkStatus kSdkErrBufferTooSmall = SdkCode(0x80000051);
inline constexpr SdkStatus kSdkErrNotYetAvailable = SdkCode(0x80000053);
inline constexpr SdkStatus kSdkErrEndOfTrack = SdkCode(0x80000054);
inline constexpr SdkStatus kSdkErrInputUsedUp = SdkCode(0x80000055);
inline constexpr SdkStatus kSdkErrOutputFullInputLeft = SdkCode(0x80000056);
inline constexpr SdkStatus kSdkErrNoSuchTrack = SdkCode(0x80000057);
inline constexpr SdkStatus kSdkErrNoPicture = SdkCode(0x80000058);
// A video stream changed its picture size: the track's outputs were made for the first.
inline constexpr SdkStatus kSdkErrPictureSizeChanged = SdkCode(0x80000059);
inline constexpr SdkStatus kSdkErrSyncEarly = SdkCode(0x8000005B);

// The fixed English text of a code: every failure code the engine defines (here and in
// its parts, such as the video sync verdicts) has one; "Unknown error" for success and
// codes the engine does not define.
const char* SdkStatusText(SdkStatus status);
