// The camera's own settings files in the root folder of its memory card, and the
// viewer's in-memory image of the recording settings:
//
// - "__system.cfg": the 49-byte SystemCfg record (recording settings, car number);
// - "__time_ini.cfg": the 28-byte clock record that sets the camera's clock;
// - "version.txt": the firmware version, free text of which the first 260 bytes count.
//
// Numbers in the files are little-endian; texts are 8-bit Windows-1252. Every path is
// the card root (ending in '/') followed by the file name. Files are replaced safely
// (a temporary file renamed over the old one), so a failed write keeps the old file.
// Results are SdkStatus codes: kSdkOk, kSdkErrFileNotFound (no such file),
// kSdkErrReadFailed (cannot be read), kSdkErrStreamSyntax (damaged: too short or
// values out of range), kSdkErrFileCreate / kSdkErrWriteFailed (cannot be written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/sdk_status.h"
#include "viewer/model/rk_system_time.h"

inline constexpr char16_t kSystemCfgFileName[] = u"__system.cfg";
inline constexpr char16_t kTimeIniCfgFileName[] = u"__time_ini.cfg";
inline constexpr char16_t kVersionTxtFileName[] = u"version.txt";

inline constexpr size_t kSystemCfgSize = 49;
inline constexpr size_t kTimeIniCfgSize = 28;
inline constexpr size_t kVersionTxtMaxBytes = 260;
inline constexpr size_t kCarNumberMaxBytes = 19;  // text bytes before the zero byte

// The "__system.cfg" record, field by field in file order (offsets in comments).
struct SystemCfg {
    char model[16] = {};            // 0: model name, zero-padded
    uint16_t sensitivity[3] = {};   // 16, 18, 20: G-sensor sensitivity per axis: 1, 5 or 10
    uint8_t quality = 0;            // 22: 1 low, 2 middle, 3 high
    uint8_t mode = 0;               // 23: 0 continuous only, 2 continuous and event
    uint8_t reserved24 = 0;         // 24, 25, 27: carried through unchanged
    uint8_t reserved25 = 0;
    uint8_t time_zone = 0;          // 26: index into the time-zone table, 0-24
    uint8_t reserved27 = 0;
    char car_number[20] = {};       // 28: at most 19 bytes of text, a zero byte, padding
    uint8_t daylight_saving = 0;    // 48: 0 off, 1 on
};

// The file's 49 bytes from the record and back.
void SystemCfg_Encode(const SystemCfg& image, uint8_t out[kSystemCfgSize]);
void SystemCfg_Decode(const uint8_t in[kSystemCfgSize], SystemCfg* image);

// The viewer's defaults: model "CAM-100", sensitivities 5, quality 3, mode 2, bytes 24
// and 25 = 0 and 1, time zone 12, empty car number, daylight saving off. The model
// bytes 8-15 and byte 27 keep what the image held.
void SystemCfg_SetDefaults(SystemCfg* image);

// Reads the record at path into *image. A file longer than 49 bytes is read up to 49
// bytes; a shorter one as its bytes followed by zeros (a 30-byte file keeps the first
// two bytes of its car number and reads daylight saving as off). A sensitivity above 10
// sets all three to 5. An empty file is damaged (kSdkErrStreamSyntax). On any failure
// *image is left as it was, so the defaults set before the read stay.
SdkStatus SystemCfg_Read(const std::u16string& path, SystemCfg* image);
// Replaces the file at path with the 49 bytes of image. On failure *system_error (when
// given) is the system's error number of the failed step; so for TimeIniCfg_Write.
SdkStatus SystemCfg_Write(const std::u16string& path, const SystemCfg& image, int* system_error = nullptr);

// The car number as UTF-16: at most 20 bytes, up to the first zero byte.
std::u16string SystemCfg_GetCarNumber(const SystemCfg& image);
// Stores text (its first 39 characters, up to a zero character) as Windows-1252, cut to 19 bytes, followed by
// zero bytes to the end of the field. Characters without a Windows-1252 byte become '?'.
void SystemCfg_SetCarNumber(SystemCfg* image, std::u16string_view text);

// The camera's clock record: model "CAM-100", eight zero bytes, then year, month,
// day, hour, minute and second as 16-bit numbers (day of week and milliseconds are
// not stored).
void TimeIniCfg_Encode(const RkSystemTime& time, uint8_t out[kTimeIniCfgSize]);
SdkStatus TimeIniCfg_Write(const std::u16string& path, const RkSystemTime& time, int* system_error = nullptr);
// Reads the clock value of the file at path into *time (milliseconds 0; day_of_week
// is left for the caller, who takes it from the current local time). Fewer than 28
// bytes, or a date or time the calendar does not have (years 1 to 9999), is damaged
// (kSdkErrStreamSyntax). On any failure *time is left as it was.
SdkStatus TimeIniCfg_Read(const std::u16string& path, RkSystemTime* time);

// The firmware version from "version.txt" at card_root: its first 260 bytes up to the
// first zero byte, each byte taken as the character of the same value. *text is
// emptied first. Fewer than 3 bytes in the file: kSdkErrStreamSyntax (no version).
SdkStatus ReadVersionTxt(const std::u16string& card_root, std::u16string* text);

// card_root followed by name (the card root ends in '/').
std::u16string CardFilePath(std::u16string_view card_root, std::u16string_view name);

// The time-zone table: 25 rows, index = SystemCfg::time_zone.
inline constexpr size_t kTimeZoneCount = 25;
// The row's name as the settings page lists it; null beyond the table.
const char16_t* TimeZoneName(size_t index);
// The row's offset from UTC in whole hours into *hours; false beyond the table.
bool TimeZoneOffsetHours(size_t index, int32_t* hours);
