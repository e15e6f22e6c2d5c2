#include "engine/streaming/rtsp/rtsp_url.h"

#include "engine/base/wide_text.h"

namespace {

// "rtsp://" plain, or with one transport letter before "://": t (TCP interleaved),
// u (UDP), h (HTTP tunnel), m (multicast), r (form post).
constexpr const char16_t* kRtspPrefixes[] = {u"rtsp://", u"rtspt://", u"rtspu://", u"rtsph://", u"rtspm://", u"rtspr://"};

}  // namespace

int RtspIsUrl(const char16_t* path) {
    if (!path)
        return 0;
    for (const char16_t* prefix : kRtspPrefixes) {
        if (WStrNCmp(path, prefix, WStrLen(prefix)) == 0)
            return 1;
    }
    return 0;
}
