// A small transport stream muxer that writes the habits of camera firmware and of muxers
// other than FFmpeg's, for the reader tests: pictures split over several PES packets or
// two to one, AAC frames cut across PES packets, time stamps only on key pictures, a
// large SEI before the first slice, parameter sets only at the head.
//
// The stream: PAT and PMT (program 1, PMT PID 0x1000) every 0.5 s, H.264 on PID 0x100
// (stream type 0x1B, PCR on it) and AAC in ADTS on PID 0x101 (0x0F), the pictures at
// 25 fps from 1.4 s on and the sound from the same time, the packets in time order. The
// table habits add descriptors that make the map span two packets, a data stream, a
// last program that has nothing to play, and sound that a later map version adds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rrtest {

struct TsHabits {
    uint32_t video_split = 0;      // pictures cut into PES packets of at most this many bytes, their length set
    bool split_stamped = false;    // every piece of a cut picture with the picture's PTS (else only the first)
    bool video_pairs = false;      // two pictures in one PES packet, under the first one's PTS
    uint32_t audio_split = 0;      // the sound cut into PES packets of this many bytes, whatever its frames
    bool stamp_keys_only = false;  // a PTS on key pictures only
    uint32_t sei_bytes = 0;        // an unregistered user-data SEI of this many payload bytes first in every picture
    bool sets_once = false;        // SPS and PPS in the first picture only
    // The program tables:
    uint32_t map_descriptors = 0;  // descriptors of this many bytes on every stream of the map (over two packets from 80)
    uint8_t data_type = 0;         // a data stream of this type in the program (PID 0x102, a descriptor on it), a unit each 0.5 s
    uint8_t last_program_type = 0; // a second, last program (map PID 0x1100) of one stream of this type (PID 0x200)
    bool last_program_units = false;  // whose stream carries a unit of data each 0.5 s (else it never shows)
    uint32_t sound_from_ms = 0;    // the sound from this time on only, listed by version 1 of the map from then
    // Damage:
    uint32_t swap_first = 0;       // with swap_second: the first packets of these two pictures (in file order,
    uint32_t swap_second = 0;      // both 0 for none) change places, one picture's PES header early and one late
    uint32_t stray_head = 0;       // the first this many bytes (whole packets) of the same recording stamped
                                   // 2 h later in front (card recovery)
    uint64_t stamps_later = 0;     // every stamp and PCR this many 90 kHz ticks later
    uint32_t picture_ahead = 0;    // this picture (not 0) stamped 2 s ahead of its time
    uint32_t frame_ahead = 0;      // this sound frame (not 0, a frame to a packet) stamped 3 s ahead
    int32_t firsts_off_ms = 0;     // the first picture and the first sound frame (a frame to a packet) stamped
                                   // this many ms from their time
};

inline constexpr uint64_t kHabitsStrayLater = 2ull * 3600 * 90000;  // 2 h

inline constexpr uint64_t kHabitsFirstStamp = 126000;  // 1.4 s
inline constexpr uint32_t kHabitsFrameTicks = 3600;    // 25 fps

// The stream of the access units (start-code form, as ReadAccessUnits gives them) and
// the ADTS frames, with the habits.
std::vector<uint8_t> WriteHabitsTs(const std::vector<std::vector<uint8_t>>& pictures,
                                   const std::vector<std::vector<uint8_t>>& frames, const TsHabits& habits);

// The frames of an ADTS file, each whole with its header.
std::vector<std::vector<uint8_t>> ReadAdtsFrames(const std::string& path);

}  // namespace rrtest
