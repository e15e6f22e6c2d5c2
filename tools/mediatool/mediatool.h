// mediatool: a command-line harness over the engine's public calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/sdk_status.h"

struct MediaInfo;
struct MediaTags;
struct Reader;

namespace mediatool {

class StopSignals;

using Args = std::vector<std::string>;

int RunPlay(const Args& args);
int RunInfo(const Args& args);
int RunDecodeVideo(const Args& args);
int RunDecodeAudio(const Args& args);
int RunSamples(const Args& args);
int RunText(const Args& args);

// A UTF-8 command-line path as the engine's UTF-16.
std::u16string WidePath(const std::string& path);
// A source's name as messages show it: a URL's password hidden ("rtsp://admin:***@host/"),
// anything else as it is.
std::string ShownName(const std::string& file);
// Prints "mediatool: <what>: <engine's text> (0x<code>)" to stderr ("is a directory, not
// a media file" for "File not found" when <what> names a directory); for an http://
// source whose temporary file could not be created, the temporary folder is named after it.
// A URL at the start of <what> is shown by ShownName.
void ReportError(const std::string& what, SdkStatus status);
// The file name's extension after the last dot, in lower case; "" without a dot.
std::string LowerExtension(const std::string& file);
// Parses a decimal number; false when the text is not one.
bool ParseUint(const std::string& text, uint32_t* value);
const char* ContainerName(uint32_t container_type);
std::string FourccText(uint32_t fourcc);
// Opens FILE through the reader host and describes it; reports failures itself.
bool OpenReader(const std::string& file, Reader** reader, MediaInfo* info, MediaTags* tags = nullptr);
// Starts the source at its beginning, as playback starts it: a network session (an RTSP
// camera) sends nothing before its PLAY; a file reads as it would unstarted.
SdkStatus StartAtBeginning(Reader* reader);
// OpenReader, then StartAtBeginning (a failure to start reported and the reader closed).
bool OpenStartedReader(const std::string& file, Reader** reader, MediaInfo* info);
// Reads every sample of one kind (and, for video, track) and calls back for each; the
// buffer grows when the reader asks for more room, and a sample of a download or a
// network session that has not arrived yet is waited for (with wait_ms, at most that
// long for each sample: the walk then ends with kSdkErrTimeout). A callback answer other
// than 0 ends the walk and is returned; a signal caught by stop ends it with 0 (a live
// camera's stream has no end); otherwise the reader's last status is (0x80000054 at a
// normal end).
SdkStatus ForEachSample(Reader* reader, uint32_t kind, uint32_t track,
                        SdkStatus (*on_sample)(void* context, const struct SampleRequest& sample), void* context,
                        uint32_t wait_ms = 0, const StopSignals* stop = nullptr);
// For a command that stopped at SIGINT or SIGTERM: "mediatool: FILE: stopped by SIGINT"
// on stderr; answers the exit status, 128 + the signal.
int ReportStopped(const std::string& file, int signal);
// The decoders edit a packet in place and may look a few bytes past its end: *packet
// becomes a copy of the size bytes at data with that room after them, zeroed.
void CopyPadded(const uint8_t* data, size_t size, std::vector<uint8_t>* packet);
// A decoder's input sample of kind at time: a padded copy of the size bytes at data, kept
// in *packet (CopyPadded).
struct SampleRequest PaddedSample(const uint8_t* data, size_t size, uint32_t time, uint32_t kind,
                                  std::vector<uint8_t>* packet);
// Opens FILE, starts it (OpenStartedReader) and hands every sample of its first audio or
// video track (kind) to decode, which ends the walk with any answer other than 0. True
// when the track was read to its end or a signal caught by stop ended the reading;
// otherwise false after the failure was reported, unless decode answered decoder_failed
// (it has said what went wrong itself).
bool DecodeFirstTrack(const std::string& file, uint32_t kind,
                      SdkStatus (*decode)(void* context, MediaInfo& info, const struct SampleRequest& sample),
                      void* context, SdkStatus decoder_failed, const StopSignals& stop);

}  // namespace mediatool
