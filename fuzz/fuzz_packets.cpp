#include "fuzz/fuzz_packets.h"

#include <algorithm>

namespace fuzz {

std::vector<std::span<const uint8_t>> SplitPackets(const uint8_t* data, size_t size, size_t max_packets) {
    std::vector<std::span<const uint8_t>> packets;
    const uint8_t* const end = data + size;
    const uint8_t* begin = data;
    while (packets.size() + 1 < max_packets) {
        const uint8_t* at = std::search(begin, end, std::begin(kPacketSeparator), std::end(kPacketSeparator));
        if (at == end)
            break;
        packets.emplace_back(begin, at);
        begin = at + sizeof kPacketSeparator;
    }
    packets.emplace_back(begin, end);
    return packets;
}

}  // namespace fuzz
