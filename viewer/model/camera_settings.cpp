/*
 * Converts the camera's settings, clock and version files between their bytes on the card and the
 * viewer's values. Reads fetch a bounded prefix, check it and fill a local copy, which replaces
 * the caller's record only once everything has passed. Writes encode the whole record into a fixed
 * buffer and pass it to WriteFileReplacing. Values are not checked on the way out, so callers must
 * supply sensible ones. The time-zone lookups at the end serve the index stored in the settings
 * record.
 */
#include "viewer/model/camera_settings.h"

#include <cstring>
#include <vector>

#include "engine/base/char_convert.h"
#include "viewer/model/safe_file.h"

namespace {

// Seven characters and the zero byte fill the array exactly, so copying sizeof kModelName bytes
// writes bytes 0 to 7 of a model field.
constexpr char kModelName[8] = "CAM-100";  // with its zero byte
constexpr size_t kCarNumberOffset = 28;
constexpr size_t kCarNumberInputChars = 39;
constexpr uint16_t kMaxSensitivity = 10;
constexpr uint16_t kMiddleSensitivity = 5;
constexpr size_t kVersionMinBytes = 3;

struct TimeZoneRow {
    const char16_t* name;
    int32_t offset_hours;
};

// The row number is what the camera's file stores, so rows must not be reordered or inserted. The
// offset equals the index minus 12: row 0 is -12, row 12 is UTC and row 21 is +9.
constexpr TimeZoneRow kTimeZones[kTimeZoneCount] = {
    {u"(GMT-12:00) International Date Line West", -12},
    {u"(GMT-11:00) Midway, Island, Samoa", -11},
    {u"(GMT-10:00) Hawaii", -10},
    {u"(GMT-09:00) Alaska", -9},
    {u"(GMT-08:00) Pacific Time(US&Canada), Tijuana, Baja California", -8},
    {u"(GMT-07:00) Mountain Time(US&Canada), Chihuahua, La Paz", -7},
    {u"(GMT-06:00) Central Time(US&Canada), Mexico City, Monterrey", -6},
    {u"(GMT-05:00) Eastern Time(US&Canada), Bogota, Lima, Quito", -5},
    {u"(GMT-04:00) Atlantic Time(Canada), La Paz, Manaus, Santiago", -4},
    {u"(GMT-03:00) Brasilia, Buenos Aires, Georgetown, Greenland", -3},
    {u"(GMT-02:00) Mid-Atlantic", -2},
    {u"(GMT-01:00) Azores, Cape Verde Is.", -1},
    {u"(GMT) Coordinated Universal Time, Casablanca, London", 0},
    {u"(GMT+01:00) West Central Africa, Paris, Berlin, Rome", 1},
    {u"(GMT+02:00) Amman, Athens, Istanbul, Cairo, Jerusalem", 2},
    {u"(GMT+03:00) Baghdad, Kuwait, Riyadh, Moscow, Nairobi", 3},
    {u"(GMT+04:00) Abu Dhabi, Muscat, Baku, Port Louis, Yerevan", 4},
    {u"(GMT+05:00) Ekaterinburg, Islamabad, Karachi, Tashkent", 5},
    {u"(GMT+06:00) Almaty, Novosibirsk, Astana, Dhaka", 6},
    {u"(GMT+07:00) Bangkok, Hanoi, Jakarta, Krasnoyarsk", 7},
    {u"(GMT+08:00) Perth, Taipei, Beijing, Chongqing, Hong Kong", 8},
    {u"(GMT+09:00) Seoul, Tokyo, Yakutsk", 9},
    {u"(GMT+10:00) Brisbane, Canberra, Guam, Hobart, Vladivostok", 10},
    {u"(GMT+11:00) Magadan, Solomon Is., New Caledonia", 11},
    {u"(GMT+12:00) Auckland, Wellington, Fiji", 12},
};

// Building the number from single bytes gives the same result on any processor and needs no
// alignment: E8 07 reads as 0x07E8, 2024.
uint16_t GetLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void PutLe16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

bool IsLeapYear(uint16_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A date the calendar has (years 1 to 9999) and a time of day.
bool IsValidClock(const RkSystemTime& t) {
    static constexpr uint8_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1)
        return false;
    // The month was checked above, so the index stays within the table. February gains a day in
    // 2000 and 2024 but not in 1900.
    const int days = kDaysInMonth[t.month - 1] + (t.month == 2 && IsLeapYear(t.year) ? 1 : 0);
    return t.day <= days && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

}  // namespace

// Fields are placed one by one because the structure cannot be copied whole: its 16-bit members
// normally pad it to 50 bytes, while the file has 49. Any change of offset here must be matched in
// SystemCfg_Decode.
void SystemCfg_Encode(const SystemCfg& image, uint8_t out[kSystemCfgSize]) {
    std::memcpy(out, image.model, 16);
    for (int i = 0; i < 3; i++)
        PutLe16(out + 16 + 2 * i, image.sensitivity[i]);
    out[22] = image.quality;
    out[23] = image.mode;
    out[24] = image.reserved24;
    out[25] = image.reserved25;
    out[26] = image.time_zone;
    out[27] = image.reserved27;
    std::memcpy(out + kCarNumberOffset, image.car_number, 20);
    out[48] = image.daylight_saving;
}

void SystemCfg_Decode(const uint8_t in[kSystemCfgSize], SystemCfg* image) {
    std::memcpy(image->model, in, 16);
    for (int i = 0; i < 3; i++)
        image->sensitivity[i] = GetLe16(in + 16 + 2 * i);
    image->quality = in[22];
    image->mode = in[23];
    image->reserved24 = in[24];
    image->reserved25 = in[25];
    image->time_zone = in[26];
    image->reserved27 = in[27];
    std::memcpy(image->car_number, in + kCarNumberOffset, 20);
    image->daylight_saving = in[48];
}

void SystemCfg_SetDefaults(SystemCfg* image) {
    // Only the first 8 of the 16 model bytes are written. With byte 27, which is not assigned
    // either, the rest keeps its earlier content.
    std::memcpy(image->model, kModelName, sizeof kModelName);
    for (uint16_t& s : image->sensitivity)
        s = kMiddleSensitivity;
    image->quality = 3;
    image->mode = 2;
    image->reserved24 = 0;
    image->reserved25 = 1;
    image->time_zone = 12;
    std::memset(image->car_number, 0, sizeof image->car_number);
    image->daylight_saving = 0;
}

SdkStatus SystemCfg_Read(const std::u16string& path, SystemCfg* image) {
    std::vector<uint8_t> bytes;
    const SdkStatus status = ReadFilePrefix(path, kSystemCfgSize, &bytes);
    if (SdkFailed(status))
        return status;
    // An empty file holds no settings at all. A shorter one (older firmware writes
    // fewer fields) is read as its bytes followed by zeros, so that the fields it has
    // survive an OK on the settings sheet.
    if (bytes.empty())
        return kSdkErrStreamSyntax;
    // Decoding reads up to byte 48, so the buffer must have its full length first.
    bytes.resize(kSystemCfgSize, 0);
    SystemCfg read;
    SystemCfg_Decode(bytes.data(), &read);
    // One bad value discards all three: 5, 11, 1 becomes 5, 5, 5. Values from 0 to 10 pass as they
    // are, including ones other than 1, 5 and 10.
    if (read.sensitivity[0] > kMaxSensitivity || read.sensitivity[1] > kMaxSensitivity ||
        read.sensitivity[2] > kMaxSensitivity) {
        for (uint16_t& s : read.sensitivity)
            s = kMiddleSensitivity;
    }
    *image = read;
    return kSdkOk;
}

// The record is written as given; the limit on sensitivities is applied only when reading.
SdkStatus SystemCfg_Write(const std::u16string& path, const SystemCfg& image, int* system_error) {
    uint8_t bytes[kSystemCfgSize];
    SystemCfg_Encode(image, bytes);
    return WriteFileReplacing(path, bytes, sizeof bytes, system_error);
}

std::u16string SystemCfg_GetCarNumber(const SystemCfg& image) {
    char text[sizeof image.car_number + 1] = {};
    size_t n = 0;
    // A file may fill all 20 bytes without a zero byte, so the loop is bounded by the field size
    // as well. The extra element of text keeps a terminator even then.
    while (n < sizeof image.car_number && image.car_number[n] != 0) {
        text[n] = image.car_number[n];
        n++;
    }
    char16_t wide[sizeof image.car_number + 1];
    AnsiToWide(text, n, wide, sizeof image.car_number + 1);
    // Windows-1252 has one byte per character, so n bytes make n UTF-16 units.
    return std::u16string(wide, n);
}

void SystemCfg_SetCarNumber(SystemCfg* image, std::u16string_view text) {
    char16_t wide[kCarNumberInputChars + 1] = {};
    size_t count = 0;
    while (count < text.size() && count < kCarNumberInputChars && text[count] != 0) {
        wide[count] = text[count];
        count++;
    }
    // Room for 19 bytes and the terminator, one less than would fill the field with text, so a
    // stored number always ends in a zero byte.
    char ansi[kCarNumberMaxBytes + 1];
    WideToAnsi(wide, count, ansi, sizeof ansi);
    // Clearing first removes the tail of a longer old number: "XY1" written over "AB123456" would
    // otherwise read "XY123456".
    std::memset(image->car_number, 0, sizeof image->car_number);
    std::memcpy(image->car_number, ansi, std::strlen(ansi));
}

void TimeIniCfg_Encode(const RkSystemTime& time, uint8_t out[kTimeIniCfgSize]) {
    // Provides the zeros in bytes 8 to 15, which no later line writes.
    std::memset(out, 0, kTimeIniCfgSize);
    std::memcpy(out, kModelName, sizeof kModelName);
    PutLe16(out + 16, time.year);
    PutLe16(out + 18, time.month);
    PutLe16(out + 20, time.day);
    PutLe16(out + 22, time.hour);
    PutLe16(out + 24, time.minute);
    PutLe16(out + 26, time.second);
}

SdkStatus TimeIniCfg_Write(const std::u16string& path, const RkSystemTime& time, int* system_error) {
    uint8_t bytes[kTimeIniCfgSize];
    TimeIniCfg_Encode(time, bytes);
    return WriteFileReplacing(path, bytes, sizeof bytes, system_error);
}

SdkStatus TimeIniCfg_Read(const std::u16string& path, RkSystemTime* time) {
    // The clock file is read like its other readers do, up to 260 bytes; only the
    // first 28 count.
    std::vector<uint8_t> bytes;
    const SdkStatus status = ReadFilePrefix(path, kVersionTxtMaxBytes, &bytes);
    if (SdkFailed(status))
        return status;
    // The last number occupies bytes 26 and 27, so this check must come before the indexing below.
    // The model name is not compared.
    if (bytes.size() < kTimeIniCfgSize)
        return kSdkErrStreamSyntax;
    // Starting from the caller's value carries over day_of_week, which the file does not hold.
    RkSystemTime read = *time;
    read.year = GetLe16(&bytes[16]);
    read.month = GetLe16(&bytes[18]);
    read.day = GetLe16(&bytes[20]);
    read.hour = GetLe16(&bytes[22]);
    read.minute = GetLe16(&bytes[24]);
    read.second = GetLe16(&bytes[26]);
    read.milliseconds = 0;
    // Rejects dates such as 30 February, and a second of 60, before *time is touched.
    if (!IsValidClock(read))
        return kSdkErrStreamSyntax;
    *time = read;
    return kSdkOk;
}

SdkStatus ReadVersionTxt(const std::u16string& card_root, std::u16string* text) {
    text->clear();
    std::vector<uint8_t> bytes;
    const SdkStatus status = ReadFilePrefix(CardFilePath(card_root, kVersionTxtFileName),
                                            kVersionTxtMaxBytes, &bytes);
    if (SdkFailed(status))
        return status;
    // The minimum counts raw bytes, not text: a file of three or more bytes that begins with a
    // zero byte succeeds with empty text.
    if (bytes.size() < kVersionMinBytes)
        return kSdkErrStreamSyntax;
    for (uint8_t b : bytes) {
        if (b == 0)
            break;
        text->push_back(static_cast<char16_t>(b));
    }
    return kSdkOk;
}

// No separator is inserted, so a root of "/card" would give "/cardversion.txt"; the root must
// bring its own final slash.
std::u16string CardFilePath(std::u16string_view card_root, std::u16string_view name) {
    std::u16string path(card_root);
    path += name;
    return path;
}

// The name points into the static table, so it stays valid and must not be freed.
const char16_t* TimeZoneName(size_t index) {
    return index < kTimeZoneCount ? kTimeZones[index].name : nullptr;
}

// *hours is left unchanged for an index of 25 or more, so check the result before using it.
bool TimeZoneOffsetHours(size_t index, int32_t* hours) {
    if (index >= kTimeZoneCount)
        return false;
    *hours = kTimeZones[index].offset_hours;
    return true;
}
