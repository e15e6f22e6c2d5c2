/*
 * Checks how the settings files on a camera card are read and written, down to single bytes: a
 * 49-byte system record, a 28-byte clock record and a version text, plus the time zone table. The
 * file tests make a new card root, place raw bytes there with standard streams, call the reader or
 * writer, and compare the status, the decoded fields and the bytes on disk. Writes go through a
 * temporary file named after the target plus .rrtmp, so several tests also check that none is left
 * behind. Readers fill a struct the caller has prepared, and what survives in it after a failure
 * is part of the contract.
 */
#include "viewer/model/camera_settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/os_file.h"
#include "viewer/model/safe_file.h"
#include "tests/support/test_data.h"

namespace {

namespace fs = std::filesystem;

// A fresh card root ending in '/', as UTF-16.
std::u16string NewCardRoot() {
    // The trailing slash lets the tests append a name directly, as with root + u"missing/" or dir
    // + "sub".
    return os::Utf8ToUtf16(rrtest::TempDir() + "/");
}

std::string Narrow(const std::u16string& path) {
    return os::Utf16ToUtf8(path);
}

// Truncating drops old content, so a shorter write leaves no tail. The stream closes on return, so
// the bytes are in the file before the code under test opens it.
void WriteBytes(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(Narrow(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Stream buffer iterators take each byte as it is, without skipping white space. A missing file
// gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadBytes(const std::u16string& path) {
    std::ifstream in(Narrow(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The encoder gets only a pointer, so the buffer must already have the full kSystemCfgSize bytes.
std::vector<uint8_t> Encoded(const SystemCfg& image) {
    std::vector<uint8_t> bytes(kSystemCfgSize);
    SystemCfg_Encode(image, bytes.data());
    return bytes;
}

// SystemCfg_SetDefaults does not touch the model's bytes 8-15 or byte 27, so their zeros here come
// from the struct's own initial values.
SystemCfg Defaults() {
    SystemCfg image;
    SystemCfg_SetDefaults(&image);
    return image;
}

TEST(SystemCfg, DefaultsAndLittleEndianLayout) {
    // Offsets that the other tests rely on: model 0-15, three 16-bit sensitivities 16-21, quality
    // 22, car number 28-47, daylight saving 48.
    const std::vector<uint8_t> expected = {
        'C', 'A', 'M', '-', '1', '0', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0,  // model
        5, 0, 5, 0, 5, 0,                                              // sensitivities
        3, 2, 0, 1, 12, 0,                                             // quality … byte 27
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // car number
        0};                                                            // daylight saving
    EXPECT_EQ(Encoded(Defaults()), expected);

    // Defaults leave the model's bytes 8-15 and byte 27 as they were.
    SystemCfg image;
    image.model[8] = 'X';
    image.reserved27 = 0x77;
    // The two bytes differ on purpose: entry 1 starts at 16 + 2 * 1 = 18, where the low byte 0x02
    // must come first, then 0x01 at 19.
    image.sensitivity[1] = 0x0102;
    EXPECT_EQ(Encoded(image)[18], 0x02);
    EXPECT_EQ(Encoded(image)[19], 0x01);
    SystemCfg_SetDefaults(&image);
    EXPECT_EQ(image.model[8], 'X');
    EXPECT_EQ(image.reserved27, 0x77);
    EXPECT_EQ(image.sensitivity[1], 5);
}

// The filler gives each byte its own value, from 0xA0 up to 0xA0 + 48 = 0xD0, so a swapped,
// dropped or normalised byte shows up in the comparison.
TEST(SystemCfg, RoundTripCarriesUnknownBytes) {
    const std::u16string path = CardFilePath(NewCardRoot(), kSystemCfgFileName);
    std::vector<uint8_t> camera(kSystemCfgSize);
    for (size_t i = 0; i < camera.size(); i++)
        camera[i] = static_cast<uint8_t>(0xA0 + i);
    // The sensitivities become 1, 10 and 1. The filler would read as 0xB1B0 in the first one,
    // which is out of range and would be replaced by 5, spoiling the exact round trip.
    camera[16] = 1, camera[17] = 0, camera[18] = 10, camera[19] = 0, camera[20] = 1, camera[21] = 0;
    WriteBytes(path, camera);

    SystemCfg image = Defaults();
    ASSERT_EQ(SystemCfg_Read(path, &image), kSdkOk);
    EXPECT_EQ(image.sensitivity[1], 10);
    EXPECT_EQ(image.reserved24, 0xA0 + 24);
    EXPECT_EQ(image.daylight_saving, 0xA0 + 48);
    EXPECT_EQ(Encoded(image), camera);

    // An edit on the sheet changes only its field; the rest goes back unchanged.
    image.quality = 1;
    ASSERT_EQ(SystemCfg_Write(path, image), kSdkOk);
    std::vector<uint8_t> written = ReadBytes(path);
    // Byte 22 is quality, so this is the only difference allowed between the old file and the new
    // one.
    camera[22] = 1;
    EXPECT_EQ(written, camera);
    EXPECT_FALSE(fs::exists(Narrow(path) + ".rrtmp"));
}

// Callers set the defaults first and then read: a missing file is reported, but the prepared image
// stays usable and can be written straight away.
TEST(SystemCfg, MissingFileKeepsDefaultsAndWriteCreatesIt) {
    const std::u16string path = CardFilePath(NewCardRoot(), kSystemCfgFileName);
    SystemCfg image = Defaults();
    EXPECT_EQ(SystemCfg_Read(path, &image), kSdkErrFileNotFound);
    EXPECT_EQ(Encoded(image), Encoded(Defaults()));
    ASSERT_EQ(SystemCfg_Write(path, image), kSdkOk);
    const std::vector<uint8_t> written = ReadBytes(path);
    ASSERT_EQ(written.size(), kSystemCfgSize);
    EXPECT_EQ(written[24], 0);
    EXPECT_EQ(written[25], 1);
}

// A sensitivity is valid from 1 to 10; 0, 11 and larger values become 5 while the read still
// succeeds. Bytes beyond the 49th are ignored, a short file is padded with zeros, and only an
// empty file is an error.
TEST(SystemCfg, DamagedFiles) {
    struct Case {
        const char* what;
        size_t size;
        uint16_t sensitivity[3];
        SdkStatus status;
        uint16_t read_sensitivity[3];  // after the read (defaults are 5)
    };
    const Case cases[] = {
        {"complete", 49, {1, 1, 1}, kSdkOk, {1, 1, 1}},
        {"one sensitivity out of range", 49, {5, 12, 5}, kSdkOk, {5, 5, 5}},
        {"all out of range", 49, {0xFFFF, 11, 0x8000}, kSdkOk, {5, 5, 5}},
        {"longer than the record", 60, {10, 10, 10}, kSdkOk, {10, 10, 10}},
        // Older firmware's shorter files: their bytes, then zeros.
        {"short", 30, {1, 1, 1}, kSdkOk, {1, 1, 1}},
        {"one byte short", 48, {10, 10, 10}, kSdkOk, {10, 10, 10}},
        {"cut inside the first sensitivity (0x33, out of range)", 17, {1, 1, 1}, kSdkOk, {5, 5, 5}},
        {"empty", 0, {1, 1, 1}, kSdkErrStreamSyntax, {5, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string path = CardFilePath(NewCardRoot(), kSystemCfgFileName);
        std::vector<uint8_t> bytes(c.size, 0x33);
        // Writes a sensitivity only when both of its bytes fit. With 17 bytes, 17 < 17 fails, so
        // byte 16 keeps 0x33; the missing high byte reads as zero, giving 0x0033 = 51, out of
        // range.
        for (size_t i = 0; i < 3 && 17 + 2 * i < bytes.size(); i++) {
            bytes[16 + 2 * i] = static_cast<uint8_t>(c.sensitivity[i]);
            bytes[17 + 2 * i] = static_cast<uint8_t>(c.sensitivity[i] >> 8);
        }
        WriteBytes(path, bytes);
        SystemCfg image = Defaults();
        EXPECT_EQ(SystemCfg_Read(path, &image), c.status);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(image.sensitivity[i], c.read_sensitivity[i]);
        // A damaged file leaves every default in place, and the file itself untouched.
        if (SdkFailed(c.status)) {
            EXPECT_EQ(Encoded(image), Encoded(Defaults()));
        } else if (c.size < kSystemCfgSize) {
            // None of the defaults survives: the image is the file's bytes and zeros.
            std::vector<uint8_t> expected = bytes;
            // For the 30-byte case this makes bytes 30 to 48 zero, where keeping the defaults
            // would be wrong even for fields the file does not reach.
            expected.resize(kSystemCfgSize, 0);
            // The sensitivities are the exception to plain padding, as they hold the value after
            // the range check. In the 17-byte case the second and third are padded to 0 and so
            // come back as 5.
            for (int i = 0; i < 3; i++) {
                expected[16 + 2 * i] = static_cast<uint8_t>(c.read_sensitivity[i]);
                expected[17 + 2 * i] = static_cast<uint8_t>(c.read_sensitivity[i] >> 8);
            }
            EXPECT_EQ(Encoded(image), expected);
        }
        // Reading never repairs the file, even when values were replaced in memory.
        EXPECT_EQ(ReadBytes(path), bytes);
    }
}

TEST(SystemCfg, UnreadableAndUnwritablePlaces) {
    const std::u16string root = NewCardRoot();
    const std::u16string path = CardFilePath(root, kSystemCfgFileName);
    // A folder where the file should be: neither read nor replaced.
    fs::create_directory(Narrow(path));
    // The entry inside makes the folder non-empty, so it cannot be swapped for a file by a plain
    // rename or removal, and its survival is checked below.
    fs::create_directory(Narrow(path) + "/inside");
    SystemCfg image = Defaults();
    // Something that exists but cannot be read as a file is a read failure, distinct from file not
    // found, which callers may treat as a new card.
    EXPECT_EQ(SystemCfg_Read(path, &image), kSdkErrReadFailed);
    // The failed step's system error comes back for the message.
    int error = 0;
    EXPECT_EQ(SystemCfg_Write(path, image, &error), kSdkErrWriteFailed);
    EXPECT_EQ(error, EISDIR);
    EXPECT_TRUE(fs::is_directory(Narrow(path) + "/inside"));
    EXPECT_FALSE(fs::exists(Narrow(path) + ".rrtmp"));

    // No card root at all.
    const std::u16string gone = CardFilePath(root + u"missing/", kSystemCfgFileName);
    EXPECT_EQ(SystemCfg_Read(gone, &image), kSdkErrFileNotFound);
    // With no folder to hold it the temporary file cannot be created, hence the create error and
    // not the write error seen for a folder in the file's place.
    EXPECT_EQ(SystemCfg_Write(gone, image, &error), kSdkErrFileCreate);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(TimeIniCfg_Write(CardFilePath(root + u"missing/", kTimeIniCfgFileName), RkSystemTime{}, &error),
              kSdkErrFileCreate);
    EXPECT_EQ(error, ENOENT);
}

TEST(SystemCfg, FailedWriteKeepsTheOldFile) {
    const std::u16string path = CardFilePath(NewCardRoot(), kSystemCfgFileName);
    const std::vector<uint8_t> original(kSystemCfgSize, 0x42);
    WriteBytes(path, original);
    // Something that is not a file blocks the temporary name: the write fails cleanly.
    fs::create_directory(Narrow(path) + ".rrtmp");
    // The new bytes go to the temporary file first, so a failure at this step comes before the old
    // file is touched.
    EXPECT_EQ(SystemCfg_Write(path, Defaults()), kSdkErrFileCreate);
    EXPECT_EQ(ReadBytes(path), original);
    // A temporary file left by an interrupted write is replaced.
    fs::remove(Narrow(path) + ".rrtmp");
    // The three stale bytes must not end up in the result: the file below has to equal a complete
    // encoded record.
    WriteBytes(path + u".rrtmp", {1, 2, 3});
    EXPECT_EQ(SystemCfg_Write(path, Defaults()), kSdkOk);
    EXPECT_EQ(ReadBytes(path), Encoded(Defaults()));
    EXPECT_FALSE(fs::exists(Narrow(path) + ".rrtmp"));
}

// Both settings files: a read-only file is left as it is (EACCES), even for root; a
// symbolic link, relative or absolute, even one whose target is not there yet, is
// written through to its target and stays a link; a loop of links writes nothing; a
// replaced file keeps its permission bits.
TEST(SystemCfg, ReadOnlyFilesAndLinks) {
    const SystemCfg image = Defaults();
    const RkSystemTime clock{2026, 12, 0, 14, 17, 35, 0, 0};
    struct File {
        const char16_t* name;
        // Gives both writers one signature so the same checks run on each. The lambdas capture
        // image and clock by reference, which works because both outlive the files array.
        std::function<SdkStatus(const std::u16string&, int*)> write;
        std::vector<uint8_t> bytes;  // what a write puts there
    };
    uint8_t clock_bytes[kTimeIniCfgSize];
    TimeIniCfg_Encode(clock, clock_bytes);
    const File files[] = {
        {kSystemCfgFileName, [&](const std::u16string& p, int* e) { return SystemCfg_Write(p, image, e); },
         Encoded(image)},
        {kTimeIniCfgFileName, [&](const std::u16string& p, int* e) { return TimeIniCfg_Write(p, clock, e); },
         std::vector<uint8_t>(clock_bytes, clock_bytes + kTimeIniCfgSize)},
    };
    // These 49 bytes also stand in as the old content of the clock file. Its record has only 28,
    // so a write that overwrote in place without truncating would leave a tail.
    const std::vector<uint8_t> old_bytes(kSystemCfgSize, 0x42);
    for (const File& file : files) {
        SCOPED_TRACE(Narrow(file.name));
        const std::u16string root = NewCardRoot();
        const std::u16string path = CardFilePath(root, file.name);
        int error = 0;

        WriteBytes(path, old_bytes);
        fs::permissions(Narrow(path), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        EXPECT_TRUE(IsReadOnlyFile(path));
        // Permission bits do not stop root from opening a file, and a rename needs write access
        // only to the folder. The writer therefore has to check the file's own bits, or it would
        // replace a read-only file.
        EXPECT_EQ(file.write(path, &error), kSdkErrWriteFailed);
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(ReadBytes(path), old_bytes);
        EXPECT_EQ(fs::status(Narrow(path)).permissions() & fs::perms::all, fs::perms(0444));
        EXPECT_FALSE(fs::exists(Narrow(path) + ".rrtmp"));

        // Writable again, with bits of its own: the replacement keeps them.
        fs::permissions(Narrow(path), fs::perms(0640));
        EXPECT_FALSE(IsReadOnlyFile(path));
        ASSERT_EQ(file.write(path, &error), kSdkOk);
        EXPECT_EQ(ReadBytes(path), file.bytes);
        EXPECT_EQ(fs::status(Narrow(path)).permissions() & fs::perms::all, fs::perms(0640));

        // Links: absolute, relative (into a sub-folder), and to a target not yet there.
        const std::string dir = Narrow(root);
        fs::create_directory(dir + "sub");
        struct Link {
            std::string to;      // as the link holds it
            std::string target;  // where that leads
        };
        // A relative link resolves from the folder that holds it, not from the working directory,
        // so sub/rel_target must lead to dir + "sub/rel_target".
        for (const Link& link : {Link{dir + "abs_target", dir + "abs_target"},
                                 Link{"sub/rel_target", dir + "sub/rel_target"},
                                 Link{"sub/not_yet", dir + "sub/not_yet"}}) {
            SCOPED_TRACE(link.to);
            // Removes the link itself and not its target, or the plain file in the first round, to
            // free the name for the next link.
            fs::remove(Narrow(path));
            // The not_yet target is left out here, so the writer has to create the file that the
            // link points to.
            if (link.to.find("not_yet") == std::string::npos)
                WriteBytes(os::Utf8ToUtf16(link.target), old_bytes);
            fs::create_symlink(link.to, Narrow(path));
            ASSERT_EQ(file.write(path, &error), kSdkOk);
            EXPECT_TRUE(fs::is_symlink(Narrow(path)));
            // The link text must be the same as before: a relative link may not come back as an
            // absolute one.
            EXPECT_EQ(fs::read_symlink(Narrow(path)).string(), link.to);
            EXPECT_EQ(ReadBytes(os::Utf8ToUtf16(link.target)), file.bytes);
            // The temporary file may remain neither beside the target nor beside the link.
            EXPECT_FALSE(fs::exists(link.target + ".rrtmp"));
            EXPECT_FALSE(fs::exists(Narrow(path) + ".rrtmp"));
        }
        // A link to a read-only file is refused as the file is.
        fs::remove(Narrow(path));
        WriteBytes(os::Utf8ToUtf16(dir + "locked"), old_bytes);
        fs::permissions(dir + "locked", fs::perms(0444));
        fs::create_symlink("locked", Narrow(path));
        EXPECT_EQ(file.write(path, &error), kSdkErrWriteFailed);
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(ReadBytes(os::Utf8ToUtf16(dir + "locked")), old_bytes);
        // Two links that point at each other.
        fs::remove(Narrow(path));
        fs::create_symlink("loop_b", Narrow(path));
        // The settings name points at loop_b and loop_b points back, so following them never
        // reaches a file and the system's ELOOP comes back.
        fs::create_symlink(Narrow(file.name), dir + "loop_b");
        EXPECT_EQ(file.write(path, &error), kSdkErrWriteFailed);
        EXPECT_EQ(error, ELOOP);
        EXPECT_TRUE(fs::is_symlink(Narrow(path)));
    }
}

TEST(SystemCfg, CarNumberIsWindows1252) {
    SystemCfg image = Defaults();
    // U+00C4 keeps its value as the byte 0xC4, but the euro sign U+20AC becomes 0x80 in
    // Windows-1252, so copying the low byte of each character would not do.
    SystemCfg_SetCarNumber(&image, u"12\u00C4 \u20AC34");
    const std::vector<uint8_t> bytes = Encoded(image);
    const std::vector<uint8_t> field(bytes.begin() + 28, bytes.begin() + 48);
    const std::vector<uint8_t> expected = {'1', '2', 0xC4, ' ', 0x80, '3', '4', 0, 0, 0,
                                           0,   0,   0,    0,   0,    0,   0,   0, 0, 0};
    EXPECT_EQ(field, expected);
    EXPECT_EQ(SystemCfg_GetCarNumber(image), u"12\u00C4 \u20AC34");

    struct Case {
        std::u16string input;
        std::u16string stored;
    };
    // The field has 20 bytes and the setter keeps the last one zero, so 26 letters are cut to the
    // 19 from A to S. The explicit length 5 is needed to get the zero character into the string; a
    // plain literal would stop at AB.
    const Case cases[] = {
        {u"", u""},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", u"ABCDEFGHIJKLMNOPQRS"},  // cut to 19 bytes
        {u"\u4E2D\u6587", u"??"},                                 // no Windows-1252 byte
        {std::u16string(u"AB\0CD", 5), u"AB"},
    };
    for (const Case& c : cases) {
        // The same image is reused, so the two-character number must also end the 19-character one
        // stored before it.
        SystemCfg_SetCarNumber(&image, c.input);
        EXPECT_EQ(SystemCfg_GetCarNumber(image), c.stored);
        EXPECT_EQ(image.car_number[19], 0);
        // Daylight saving is the byte right after the car number, so it would catch a write past
        // the end of the field.
        EXPECT_EQ(image.daylight_saving, 0);
    }
    // A file whose car number fills all 20 bytes without a zero byte reads 20 characters.
    for (char& ch : image.car_number)
        ch = 'Z';
    // The getter must stop at the end of the field by itself, because a file need not contain the
    // zero that the setter writes.
    EXPECT_EQ(SystemCfg_GetCarNumber(image), std::u16string(20, u'Z'));
}

TEST(TimeIniCfg, RoundTripAndLayout) {
    const std::u16string path = CardFilePath(NewCardRoot(), kTimeIniCfgFileName);
    RkSystemTime time;
    time.year = 2026;
    time.month = 12;
    time.day = 31;
    time.hour = 23;
    time.minute = 59;
    time.second = 58;
    time.day_of_week = 4;
    time.milliseconds = 999;
    ASSERT_EQ(TimeIniCfg_Write(path, time), kSdkOk);
    // The fields follow the 16-byte model as 16-bit little-endian values: year 2026 is 0x07EA,
    // stored as EA 07 at 16, then month at 18, day 20, hour 22, minute 24 and second 26. The
    // weekday and the milliseconds have no place in the record.
    const std::vector<uint8_t> expected = {'C', 'A', 'M', '-', '1', '0', '0', 0, 0, 0, 0, 0, 0, 0,
                                           0,   0,   0xEA, 0x07, 12, 0,  31, 0, 23, 0, 59, 0, 58, 0};
    EXPECT_EQ(ReadBytes(path), expected);

    RkSystemTime read;
    read.day_of_week = 6;  // the caller's (today's) weekday stays
    ASSERT_EQ(TimeIniCfg_Read(path, &read), kSdkOk);
    EXPECT_EQ(read.year, 2026);
    EXPECT_EQ(read.month, 12);
    EXPECT_EQ(read.day, 31);
    EXPECT_EQ(read.hour, 23);
    EXPECT_EQ(read.minute, 59);
    EXPECT_EQ(read.second, 58);
    EXPECT_EQ(read.milliseconds, 0);
    EXPECT_EQ(read.day_of_week, 6);
}

// Unlike the system record, a clock file is all or nothing: one byte short or one impossible field
// rejects it, and nothing is padded or corrected. Extra bytes after the 28th are ignored.
TEST(TimeIniCfg, DamagedFilesLeaveTheCallersTime) {
    RkSystemTime valid;
    valid.year = 2012, valid.month = 3, valid.day = 4, valid.hour = 5, valid.minute = 6, valid.second = 7;
    uint8_t good[kTimeIniCfgSize];
    TimeIniCfg_Encode(valid, good);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        SdkStatus status;
    };
    std::vector<uint8_t> month13(good, good + kTimeIniCfgSize);
    // Changing the low byte is enough, since the high byte of these small values is already zero.
    month13[18] = 13;
    std::vector<uint8_t> hour24(good, good + kTimeIniCfgSize);
    hour24[22] = 24;
    std::vector<uint8_t> day0(good, good + kTimeIniCfgSize);
    day0[20] = 0;
    // Returns a copy of the valid record, 2012-03-04 05:06:07, with one 16-bit field replaced; the
    // date cases then set further low bytes themselves.
    auto with = [&](size_t offset, uint16_t value) {
        std::vector<uint8_t> bytes(good, good + kTimeIniCfgSize);
        bytes[offset] = static_cast<uint8_t>(value);
        bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
        return bytes;
    };
    std::vector<uint8_t> longer(good, good + kTimeIniCfgSize);
    longer.resize(300, 0xEE);
    // The day is checked against its month and the leap year rule: 2012 has a 29 February, 2011
    // has none, and neither has 1900, which divides by 100 but not by 400.
    const Case cases[] = {
        {"valid", std::vector<uint8_t>(good, good + kTimeIniCfgSize), kSdkOk},
        {"longer", longer, kSdkOk},
        {"20 bytes", std::vector<uint8_t>(good, good + 20), kSdkErrStreamSyntax},
        {"27 bytes", std::vector<uint8_t>(good, good + 27), kSdkErrStreamSyntax},
        {"month 13", month13, kSdkErrStreamSyntax},
        {"hour 24", hour24, kSdkErrStreamSyntax},
        {"day 0", day0, kSdkErrStreamSyntax},
        {"31 April", [&] { auto b = with(18, 4); b[20] = 31; return b; }(), kSdkErrStreamSyntax},
        {"29 February 2011", [&] { auto b = with(16, 2011); b[18] = 2; b[20] = 29; return b; }(), kSdkErrStreamSyntax},
        {"29 February 2012", [&] { auto b = with(16, 2012); b[18] = 2; b[20] = 29; return b; }(), kSdkOk},
        {"29 February 1900", [&] { auto b = with(16, 1900); b[18] = 2; b[20] = 29; return b; }(), kSdkErrStreamSyntax},
        {"year 0", with(16, 0), kSdkErrStreamSyntax},
        {"minute 60", with(24, 60), kSdkErrStreamSyntax},
        {"second 60", with(26, 60), kSdkErrStreamSyntax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string path = CardFilePath(NewCardRoot(), kTimeIniCfgFileName);
        WriteBytes(path, c.bytes);
        RkSystemTime now;
        now.year = 1999;
        EXPECT_EQ(TimeIniCfg_Read(path, &now), c.status);
        // Each accepted case has the year 2012, so 1999 remains only if a rejected file left the
        // caller's time alone, even when its own year was readable.
        EXPECT_EQ(now.year, c.status == kSdkOk ? 2012 : 1999);
    }
    RkSystemTime now;
    EXPECT_EQ(TimeIniCfg_Read(CardFilePath(NewCardRoot(), kTimeIniCfgFileName), &now), kSdkErrFileNotFound);
}

// At least three bytes are needed and at most 260 are used. The length check looks at the file and
// not at the text, so a leading zero byte gives success with an empty string.
TEST(VersionTxt, FirstBytesAsText) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        SdkStatus status;
        std::u16string text;
    };
    std::vector<uint8_t> long_text(300, 'v');
    const Case cases[] = {
        {"plain", {'F', 'W', ' ', '1', '.', '2'}, kSdkOk, u"FW 1.2"},
        {"two bytes", {'1', '2'}, kSdkErrStreamSyntax, u""},
        {"three bytes", {'1', '.', '2'}, kSdkOk, u"1.2"},
        {"300 bytes", long_text, kSdkOk, std::u16string(260, u'v')},
        {"zero byte ends the text", {'A', 'B', 0, 'C'}, kSdkOk, u"AB"},
        {"bytes keep their value", {'v', 0xE9, 0x80, '\r', '\n'}, kSdkOk, u"v\u00E9\u0080\r\n"},
        {"leading zero", {0, 'A', 'B'}, kSdkOk, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string root = NewCardRoot();
        WriteBytes(CardFilePath(root, kVersionTxtFileName), c.bytes);
        // The old text must go on failure too, in contrast to the settings readers, which leave
        // the caller's values in place.
        std::u16string text = u"old";
        EXPECT_EQ(ReadVersionTxt(root, &text), c.status);
        // Bytes map straight to the same code point: 0x80 becomes U+0080 here, while in the car
        // number it is the euro sign.
        EXPECT_EQ(text, c.text);
    }
    std::u16string text = u"old";
    EXPECT_EQ(ReadVersionTxt(NewCardRoot(), &text), kSdkErrFileNotFound);
    EXPECT_EQ(text, u"");
}

// The offset is the index minus 12, so index 0 is -12, 12 is 0 and 24 is +12.
TEST(TimeZones, Table) {
    int32_t hours = 99;
    ASSERT_TRUE(TimeZoneOffsetHours(0, &hours));
    EXPECT_EQ(hours, -12);
    EXPECT_EQ(std::u16string(TimeZoneName(0)), u"(GMT-12:00) International Date Line West");
    ASSERT_TRUE(TimeZoneOffsetHours(12, &hours));
    EXPECT_EQ(hours, 0);
    EXPECT_EQ(std::u16string(TimeZoneName(12)), u"(GMT) Coordinated Universal Time, Casablanca, London");
    ASSERT_TRUE(TimeZoneOffsetHours(24, &hours));
    EXPECT_EQ(hours, 12);
    EXPECT_EQ(std::u16string(TimeZoneName(24)), u"(GMT+12:00) Auckland, Wellington, Fiji");
    // Starts at 1 because each row is compared with the one before it; the steps of one hour tie
    // the rows between the three checked above.
    for (size_t i = 1; i < kTimeZoneCount; i++) {
        int32_t previous = 0;
        TimeZoneOffsetHours(i - 1, &previous);
        ASSERT_TRUE(TimeZoneOffsetHours(i, &hours));
        EXPECT_EQ(hours, previous + 1);
    }
    // An index past the last row, 24, gives a null name, so callers must test it before building a
    // string from it.
    EXPECT_EQ(TimeZoneName(25), nullptr);
    EXPECT_FALSE(TimeZoneOffsetHours(255, &hours));
}

}  // namespace
