// Copies of MPEG transport and program streams with their PES time stamps rewritten, as
// damaged or unusual recordings carry them (fuzz/make_seeds.py writes the same cases as
// seeds of the reader fuzz targets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rrtest {

enum class StampCase {
    kBack5s,      // from the middle of the file on, every stamp 5 s earlier
    kNearZero,    // each stream's first stamp 0.1 s after 0, the rest from 1 s before 0
    kLateEndCut,  // the middle video stamp an hour late, the file cut where the next video PES begins
    kLateMiddle,  // the middle video stamp an hour late
    kAhead1h,     // from the middle of the file on, every stamp an hour later
    kWrap,        // the stamps moved so that the 33-bit clock wraps in the middle
};

// The file with its stamps rewritten (PTS and DTS of a header moved alike); empty when
// the file has no time-stamped video PES header.
std::vector<uint8_t> RestampPes(const std::vector<uint8_t>& data, bool transport, StampCase c);

// The clip's length in 90 kHz ticks: the span of its video stamps and one picture more.
uint64_t ClipTicks(const std::vector<uint8_t>& clip, bool transport);

// Copies of the clip one after the other, as a long recording or clips joined: the
// stamps of copy k moved by shifts[k] ticks (modulo the 33-bit range), one copy per
// shift. From copy audio_copies on the audio packets are blanked (made padding in a
// program stream, null packets in a transport stream), as when the sound stopped.
std::vector<uint8_t> JoinCopies(const std::vector<uint8_t>& clip, bool transport, const std::vector<uint64_t>& shifts,
                                size_t audio_copies = SIZE_MAX);

// The stamp of the first time-stamped video PES header from byte from on (kNoStamp when
// none).
inline constexpr uint64_t kNoStamp = ~0ull;
uint64_t VideoStampFrom(const std::vector<uint8_t>& data, bool transport, size_t from);

// The file with the packets of its sound (audio true) or its pictures that begin in
// [from, to) blanked as JoinCopies blanks them: a stretch where that stream is missing
// while the others go on.
std::vector<uint8_t> DropStream(const std::vector<uint8_t>& data, bool transport, bool audio, size_t from, size_t to);

}  // namespace rrtest
