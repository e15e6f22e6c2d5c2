// What an AudioSpecificConfig (ISO/IEC 14496-3) tells the AAC plug-in beyond its first
// two bytes: whether the stream is HE-AAC v2, so that it opens in stereo even when its
// first frame does not show parametric stereo yet.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the config announces parametric stereo: object type 29, or an AAC-LC config
// followed by the backward-compatible SBR extension (sync 0x2B7, object type 5, SBR
// present) and the parametric-stereo one (sync 0x548) with psPresentFlag set. A config
// that stops short, or whose channel configuration is 0 (a program_config_element, not
// read here), announces nothing.
bool AacConfigAnnouncesPs(const uint8_t* config, size_t length);
