// Recognises the RTSP family of URLs, for which the reader host installs the network
// reader instead of opening a byte stream.
#pragma once

// 1 when path begins, in exactly this case, with "rtsp://", "rtspt://", "rtspu://",
// "rtsph://", "rtspm://" or "rtspr://"; 0 otherwise and for a null path.
int RtspIsUrl(const char16_t* path);
