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
struct VideoTrackInfo;

namespace mediatool {

class StopSignals;

using Args = std::vector<std::string>;

int RunPlay(const Args& args);
int RunInfo(const Args& args);
int RunDecodeVideo(const Args& args);
int RunDecodeAudio(const Args& args);
int RunSamples(const Args& args);
int RunText(const Args& args);

// A command-line path as the engine's UTF-16: UTF-8, and a name that is not UTF-8 byte
// for byte (each stray byte kept so that the file system gets the same name back).
std::u16string WidePath(const std::string& path);
// A source's name as messages show it: a URL's password hidden ("rtsp://admin:***@host/"),
// anything else as it is.
std::string ShownName(const std::string& file);
// Prints "mediatool: <what>: <engine's text> (0x<code>)" to stderr; for an http://
// source whose temporary file could not be created, the temporary folder is named after it.
// A URL at the start of <what> is shown by ShownName. Where <what> is a local file the
// engine could not use, the text says why in the user's terms instead: for "File not
// found", that it is a directory, that it cannot be read ("Permission denied", the
// system's reason), or that a URL's scheme (https://) is not supported; for a failure
// to read or recognise it, that the file is empty or is a device, not a recording.
void ReportError(const std::string& what, SdkStatus status);
// "mediatool: <what>: <reason> (0x<code>)" on stderr, <what> shown as ReportError shows
// it; ReportError itself when reason is "".
void ReportErrorWithReason(const std::string& what, SdkStatus status, const std::string& reason);
// "mediatool: <path>: cannot be written: <the system's reason>" on stderr.
void ReportWriteError(const std::string& path, int error);
// True, after saying so on stderr, when output names the same file as input (the same
// device and inode: another path or a hard link to it counts): writing the output would
// destroy the recording. Checked before anything is written.
bool OutputIsInput(const std::string& input, const std::string& output);
// A usage error: "mediatool: <problem>" and the usage on stderr; answers the exit status 2.
int UsageError(const std::string& problem, const char* usage);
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

// H.264 (FourCC "H264" or "AVC1").
bool IsH264Track(const VideoTrackInfo& track);
// The H.264 profile_idc of video track index of an open reader: from the track's
// configuration, else from an SPS in its first samples (the source started at its
// beginning when *started is false, then set); 0 for another codec or when none is found.
uint32_t H264TrackProfile(Reader* reader, uint32_t index, const VideoTrackInfo& track, bool* started);
// "H.264 High profile: only Baseline is decoded" for a profile the decoder refuses; ""
// for Baseline or an unknown one.
std::string ProfileRefusal(uint32_t profile);
// ProfileRefusal of the first video track of a source opened anew ("" when it cannot be).
std::string VideoRefusalOfFile(const std::string& file);

}  // namespace mediatool
