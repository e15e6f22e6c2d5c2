// The map-server probe: one synchronous HTTP/1.1 GET of "/map/probe.txt" with the user
// agent "tarn". The server counts as reachable when its answer carries a numeric
// Content-Length, whatever the status code (a 404 with a length counts); the body is
// read once, up to that length, and discarded.
//
// The server is "host" (port 80) or "host:port". The connection and the answer are
// bounded by one time-out; the name look-up keeps the system resolver's own time-outs.
// An unreachable server thus delays the caller by a few seconds at most. Runs on the caller's thread (the UI thread while the main window is
// made).
#pragma once

#include <cstdint>
#include <string>

// The profile entry naming the map server and its default, the tile server's host.
constexpr const char* kMapServerSection = "Map";
constexpr const char* kMapServerEntry = "Server";
constexpr const char* kDefaultMapServer = "tile.openstreetmap.org";

// 1 reachable, 0 not. A timeout_ms of 0 takes the probe's own time limit.
int CheckMapServer(const std::string& server, uint32_t timeout_ms = 0);

// The probe's own time limit, 4,000 ms. For tests whose local server a loaded machine
// may make slow to answer; 0 restores it.
void SetMapProbeTimeLimitForTest(uint32_t ms);

// The Content-Length of an HTTP answer's header block as a number; false when the
// header is missing or not a number.
bool HttpContentLength(const std::string& headers, uint32_t* length);
