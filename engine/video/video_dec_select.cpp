// Routing of video tracks to decoder plug-ins by the track's FourCC.
#include <atomic>

#include "engine/video/h264/avc_plugin.h"
#include "engine/video/jpeg/jpeg_plugin.h"
#include "engine/video/mpeg4/mp4v_plugin.h"
#include "engine/video/raw/raw_plugin.h"
#include "engine/video/video_dec.h"

namespace {

using InstallFn = void (*)(VideoDecPlugin* plugin);

struct Route {
    uint32_t fourcc;
    InstallFn install;   // null: the plug-in is not part of this build; nothing is selected
};

// "MJPG" is motion JPEG as the AVI reader reports it; "M4S2" is MPEG-4 Part 2 as FFmpeg
// tags it in ASF (as "MP4S").
constexpr Route kRoutes[] = {
    {0, RawPluginInstall},
    {FourccFromText("I420"), RawPluginInstall},
    {FourccFromText("YV12"), RawPluginInstall},
    {FourccFromText("YUY2"), RawPluginInstall},
    {FourccFromText("YVYU"), RawPluginInstall},
    {FourccFromText("UYVY"), RawPluginInstall},
    {FourccFromText("JPEG"), JpegPluginInstall},
    {FourccFromText("PGJP"), JpegPluginInstall},
    {FourccFromText("MJPG"), JpegPluginInstall},
    {FourccFromText("AVC1"), AvcPluginInstall},
    {FourccFromText("H264"), AvcPluginInstall},
    {FourccFromText("WVC1"), AvcPluginInstall},
    {FourccFromText("FMP4"), Mp4vPluginInstall},
    {FourccFromText("MP4S"), Mp4vPluginInstall},
    {FourccFromText("M4S2"), Mp4vPluginInstall},
    {FourccFromText("MP4V"), Mp4vPluginInstall},
    {FourccFromText("DIVX"), Mp4vPluginInstall},
    {FourccFromText("XVID"), Mp4vPluginInstall},
    {FourccFromText("DIV4"), Mp4vPluginInstall},
    {FourccFromText("DIV5"), Mp4vPluginInstall},
    {FourccFromText("DX50"), Mp4vPluginInstall},
    {FourccFromText("H263"), Mp4vPluginInstall},
    {FourccFromText("S263"), Mp4vPluginInstall},
};

std::atomic<uint32_t> g_test_fourcc{0};
std::atomic<InstallFn> g_test_install{nullptr};

}  // namespace

void VideoDecSetTestPlugin(uint32_t fourcc, InstallFn install) {
    g_test_install.store(nullptr);
    g_test_fourcc.store(fourcc);
    g_test_install.store(install);
}

int VideoDecSelect(VideoDec* dec) {
    dec->plugin = VideoDecPlugin{};
    InstallFn install = nullptr;
    const InstallFn test_install = g_test_install.load();
    if (test_install && g_test_fourcc.load() == dec->source_fourcc) {
        install = test_install;
    } else {
        for (const Route& route : kRoutes) {
            if (route.fourcc == dec->source_fourcc) {
                install = route.install;
                break;
            }
        }
    }
    if (!install)
        return 0;
    install(&dec->plugin);
    return 1;
}
