#include "engine/streaming/http/http_stream.h"

SdkStatus HttpStreamOpen(ByteStream*, const char16_t*, uint64_t, uint32_t) {
    return kSdkErrUnsupportedUrl;
}

// Only Open exists until the download stream is built; an open never succeeds, so no
// other slot can be reached.
const StreamInterface kHttpStreamInterface = {
    HttpStreamOpen,
    nullptr,  // clone
    nullptr,  // close
    nullptr,  // open_cursor
    nullptr,  // close_cursor
    nullptr,  // get_size
    nullptr,  // get_available
    nullptr,  // get_path
    nullptr,  // read
    nullptr,  // write
    nullptr,  // skip
    nullptr,  // set_position
    nullptr,  // set_position_from_end
    StreamImplTell,
    nullptr,  // read_sequential
    nullptr,  // skip_sequential
    StreamImplTellSequential,
    StreamImplRewindSequential,
};
