// Packet framing for the targets whose input is a sequence of packets (a configuration,
// then samples or frames) rather than one byte stream: the input is cut at every
// occurrence of the four bytes "NEXT". The seed script writes inputs the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzz {

inline constexpr uint8_t kPacketSeparator[4] = {'N', 'E', 'X', 'T'};

// The packets between the separators, in order; empty packets included. At most
// max_packets; the last one then runs to the end of the input.
std::vector<std::span<const uint8_t>> SplitPackets(const uint8_t* data, size_t size, size_t max_packets);

}  // namespace fuzz
