#include <gtest/gtest.h>

#include "engine/streaming/rtsp/rtsp_url.h"

namespace {

TEST(RtspIsUrl, RecognisesTheFamilyInExactCase) {
    for (const char16_t* url : {u"rtsp://cam/live", u"rtspt://cam/live", u"rtspu://cam", u"rtsph://cam",
                                u"rtspm://239.0.0.1", u"rtspr://cam/post", u"rtsp://"})
        EXPECT_EQ(RtspIsUrl(url), 1);
    for (const char16_t* url : {u"RTSP://cam/live", u"rtspx://cam", u"rtsp:/cam", u"rtsptt://cam", u"http://cam",
                                u"rtsp", u"", u"C:\\clips\\rtsp://x"})
        EXPECT_EQ(RtspIsUrl(url), 0);
    EXPECT_EQ(RtspIsUrl(nullptr), 0);
}

}  // namespace
