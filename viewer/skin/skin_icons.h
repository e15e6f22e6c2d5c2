// Command symbols of the skin, as SVG elements centred on a point and scaled to a box
// of `size` pixels.
#pragma once

#include <string>

namespace skin {

enum class Icon {
    kPrevious, kPlay, kStop, kPause, kNext,
    kOpen, kSave, kDelete, kCapture, kConfig,
    kMinimize, kFullScreen, kRestore, kExit,
    kSpeakerOn, kSpeakerOff, kCheckOn, kCheckOff, kSpeedometer, kCamera,
};

std::string IconSvg(Icon icon, double cx, double cy, double size, const char* colour);

}  // namespace skin
