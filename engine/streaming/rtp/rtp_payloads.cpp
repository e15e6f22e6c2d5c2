// Payload kind to handler.
#include "engine/streaming/rtp/rtp_payloads.h"

#include "engine/streaming/rtp/rtp_amr.h"
#include "engine/streaming/rtp/rtp_evrc_qcelp.h"
#include "engine/streaming/rtp/rtp_h263.h"
#include "engine/streaming/rtp/rtp_h264.h"
#include "engine/streaming/rtp/rtp_mp4v.h"
#include "engine/streaming/rtp/rtp_mpeg4_audio.h"
#include "engine/streaming/rtp/rtp_t140.h"

void* RtpPayloadHandlerCreate(const SdpTrack* track, const RtpPayloadHandler** handler) {
    *handler = nullptr;
    switch (SdpTrackGetPayloadKind(track)) {
    case kPayloadMp4vEs:
        *handler = &kRtpMp4vHandler;
        return RtpMp4vCreate();
    case kPayloadH263:
        *handler = &kRtpH263Handler;
        return RtpH263Create();
    case kPayloadH264:
        *handler = &kRtpH264Handler;
        return RtpH264Create();
    case kPayloadMp4aLatm:
    case kPayloadMp4aLatmSbr:
    case kPayloadMp4aLatmPs: {
        RtpLatmContext* ctx = RtpLatmCreate();
        if (ctx)
            RtpLatmInit(ctx, SdpTrackGetConfigPtr(track), SdpTrackGetConfigLength(track));
        *handler = &kRtpLatmHandler;
        return ctx;
    }
    case kPayloadMpeg4Generic: {
        RtpGenericContext* ctx = RtpGenericCreate();
        if (ctx) {
            uint32_t mode, size_length, index_length, index_delta_length;
            SdpTrackGetAacParams(track, &mode, &size_length, &index_length, &index_delta_length);
            // An unknown mode name reads as -1: it still has AU headers.
            RtpGenericInit(ctx, mode, size_length, index_length, index_delta_length);
        }
        *handler = &kRtpGenericHandler;
        return ctx;
    }
    case kPayloadAmr:
    case kPayloadAmrWb:
        // Only the octet-aligned layout without CRCs or interleaving is read; any other
        // would be misread frame by frame.
        if (SdpTrackGetAmrFormat(track) != kSdpAmrOctetAligned)
            return nullptr;
        *handler = &kRtpAmrHandler;
        return RtpAmrCreate(SdpTrackGetPayloadKind(track) == kPayloadAmrWb ? 1 : 0);
    case kPayloadEvrc:
        *handler = &kRtpEvrcHandler;
        return RtpEvrcCreate();
    case kPayloadQcelp:
        *handler = &kRtpQcelpHandler;
        return RtpQcelpCreate();
    case kPayloadT140: {
        const uint32_t red = SdpTrackGetRedPayloadType(track);
        *handler = &kRtpT140Handler;
        return RtpT140Create(red ? red : kRtpT140DefaultRedType);
    }
    default: return nullptr;
    }
}
