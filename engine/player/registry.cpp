// The registry's lists (registry.h).
#include "engine/player/registry.h"

#include "engine/base/wide_text.h"
#include "engine/io/byte_stream.h"
#include "engine/readers/asf/asf_reader.h"
#include "engine/readers/avi/avi_reader.h"
#include "engine/readers/clf/clf_reader.h"
#include "engine/readers/container_magic.h"
#include "engine/readers/flv/flv_reader.h"
#include "engine/readers/jpeg/jpg_reader.h"
#include "engine/readers/mp4/mp4_reader.h"
#include "engine/readers/mpegps/ps_reader.h"
#include "engine/readers/mpegts/ts_reader.h"
#include "engine/readers/ogg/ogg_reader.h"
#include "engine/readers/qcp/qcp_reader.h"
#include "engine/readers/rm/rm_reader.h"
#include "engine/readers/rawaudio/audio_es_reader.h"
#include "engine/readers/wav/wav_reader.h"
#include "engine/streaming/http/http_stream.h"
#include "engine/streaming/rtsp/rtsp_reader.h"
#include "engine/streaming/rtsp/rtsp_url.h"

namespace {

// The probe order.
constexpr ReaderProbeRule kProbeRules[] = {
    {MagicMp4, kContainerMp4, &kMp4ReaderInterface, true},
    {MagicAsf, kContainerAsf, &kAsfReaderInterface, true},
    {MagicAvi, kContainerAvi, &kAviReaderInterface, true},
    {MagicMatroska, kProbeNoContainer, nullptr, false},
    {MagicFlv, kContainerFlv, &kFlvReaderInterface, true},
    {MagicProgramStream, kContainerMpegPs, &kPsReaderInterface, false},
    {MagicOgg, kContainerOgg, &kOggReaderInterface, false},
    {MagicRealMedia, kContainerRealMedia, &kRmReaderInterface, true},
    {MagicClf, kContainerClf, &kClfReaderInterface, false},
    {MagicTransportStream, kContainerMpegTs, &kTsReaderInterface, false},
    {MagicWav, kContainerWav, &kWavReaderInterface, false},
    {MagicQcp, kContainerQcp, &kQcpReaderInterface, false},
    {MagicCmid, kProbeNoContainer, nullptr, false},
    {MagicJpeg, kContainerJpeg, &kJpgReaderInterface, false},
    {MagicTransportStreamCut, kContainerMpegTs, &kTsReaderInterface, false},
    {MagicProgramStreamCut, kContainerMpegPs, &kPsReaderInterface, false},
    {MagicRawAudioCandidate, kContainerRawMpegAudio, &kAudioEsReaderInterface, false},
};

bool IsRtspUrl(const char16_t* path, bool) {
    return RtspIsUrl(path) != 0;
}

// A local path whose extension is "sdp" in any letter case names a session description.
bool IsSdpFile(const char16_t* path, bool memory) {
    const char16_t* dot = !memory && path ? WStrRChr(path, u'.') : nullptr;
    return dot && WStrICmp(dot + 1, u"sdp") == 0;
}

// RTSP sources and session descriptions: the RTSP reader.
constexpr UrlReaderRule kUrlReaders[] = {
    {IsRtspUrl, &kRtspReaderInterface},
    {IsSdpFile, &kRtspReaderInterface},
};

constexpr StreamProtocol kStreamProtocols[] = {
    {u"http://", &kHttpStreamInterface},
    {u"httpm://", &kHttpStreamInterface},
};

}  // namespace

std::span<const ReaderProbeRule> RegistryProbeRules() {
    return kProbeRules;
}

std::span<const UrlReaderRule> RegistryUrlReaders() {
    return kUrlReaders;
}

std::span<const StreamProtocol> RegistryStreamProtocols() {
    return kStreamProtocols;
}

SdkStatus RegistryStreamOpen(ByteStream** out, const char16_t* source, uint64_t memory_size, uint32_t mode) {
    if (memory_size == 0 && source) {
        for (const StreamProtocol& protocol : kStreamProtocols)
            if (WStrNCmp(source, protocol.prefix, WStrLen(protocol.prefix)) == 0)
                return StreamOpenWith(out, protocol.ops, source, memory_size, mode);
    }
    return StreamOpen(out, source, memory_size, mode);
}
