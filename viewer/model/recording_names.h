// How the viewer tells a camera recording and its kind from the file name.
//
// Camera names are 19, 23, 25, 27 or 29 characters long (extension included) and have
// one of three shapes (positions from 0):
//   A: 0-7 digits, 8 '_', 9-14 digits, 15 '_'     (yyyymmdd_hhmmss_…)
//   B: 0-5 digits, 6 '_', 7-12 digits, 13 '_'     (yymmdd_hhmmss_…)
//   C: 4-7, 9, 10, 12 and 13 digits               (REC_yyyy_mm_dd_…)
// The kind comes from a type letter, L7 (seven characters from the end) or L5 (the
// last before the extension), or from a name prefix, by rules that depend on the card
// folder the file was found in. Letters are compared exactly (upper case).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The four recording lists, in tab order.
enum RecordingKind : int32_t {
    kRecordingAll = 0,
    kRecordingNormal = 1,
    kRecordingEvent = 2,
    kRecordingParking = 3,
};
inline constexpr int32_t kRecordingKindCount = 4;

// "ALL", "NORMAL", "EVENT", "PARKING"; null for other values.
const char16_t* RecordingKindText(int32_t kind);

// The folder group of a card folder: INFINITE; EVENT and MANUAL; PARKING and MOTION.
enum CardFolderKind : int32_t {
    kCardFolderInfinite = 0,
    kCardFolderEvent = 1,
    kCardFolderParking = 2,
};

bool IsDigitW(char16_t c);
// The name ends in ".mp4" or ".avi", ignoring case.
bool HasRecordingExtension(std::u16string_view name);
// The name is 19, 23, 25, 27 or 29 characters long.
bool HasCameraNameLength(std::u16string_view name);
// The name has shape A, B or C (it must be at least 16 characters long).
bool HasCameraNameShape(std::u16string_view name);

// The kind of a file found in a card folder of the given group: true with *kind when
// the name passes the extension, length and shape tests and a rule of the group
// matches; false when the file is not listed.
bool ClassifyScannedName(std::u16string_view name, CardFolderKind group, RecordingKind* kind);

enum class RkOpenedListing {
    kAllOnly,     // not a camera name: listed under ALL only
    kKindAndAll,  // listed under *kind and under ALL
    kNotListed,   // a camera name of no known kind
};

// Where a file chosen in the Open dialog is listed (no extension test).
RkOpenedListing ClassifyOpenedName(std::u16string_view name, RecordingKind* kind);
