/*
 * Feeds hand-made samples to CRkDataTrackRecords and checks what it keeps and how it is found
 * again. AddSample tells a position sentence from an acceleration record by its first bytes,
 * stores it with its time, or drops it. Sentences become CRkGPSTrace values that keep the raw
 * fields, and FollowPosition later picks one for a playback position and turns it into degrees and
 * whole speeds. Clear empties the records between recordings. The last test covers the number
 * readers for single text fields.
 */
#include "viewer/model/data_track_records.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "viewer/model/field_numbers.h"

namespace {

// There is no comma after the final W, so that field is never read. The position is 48 degrees
// 7.038 minutes north, 11 degrees 31 minutes east.
const char kMunich[] = "G$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The bytes have no closing zero, so the size alone bounds the reading. The buffer is gone when
// this returns, so the records have to copy what they keep.
RkSampleKind Add(CRkDataTrackRecords* records, uint32_t time, const std::string& text) {
    const std::vector<uint8_t> bytes = Bytes(text);
    return records->AddSample(time, bytes.data(), bytes.size());
}

TEST(GpsTrace, ReadsEveryFieldOfAnRmcSentence) {
    CRkDataTrackRecords records;
    ASSERT_EQ(Add(&records, 700, kMunich), RkSampleKind::kGps);
    ASSERT_EQ(records.gps().size(), 1u);
    const CRkGPSTrace& fix = records.gps()[0];
    EXPECT_EQ(fix.time_ms, 700u);
    EXPECT_EQ(fix.date_time.hour, 12);
    EXPECT_EQ(fix.date_time.minute, 35);
    EXPECT_EQ(fix.date_time.second, 19);
    EXPECT_EQ(fix.date_time.day, 23);
    EXPECT_EQ(fix.date_time.month, 3);
    // The year stays as the two digits of the sentence, without a century.
    EXPECT_EQ(fix.date_time.year, 94);
    // The trace keeps degrees and minutes run together as sent; the change to plain degrees comes
    // later, in FollowPosition.
    EXPECT_EQ(fix.latitude, 4807.038);
    EXPECT_EQ(fix.longitude, 1131.0);
    EXPECT_EQ(fix.north_south, u'N');
    EXPECT_EQ(fix.east_west, u'E');
    EXPECT_EQ(fix.speed_knots, 22.4f);
    // Single-precision factors, products formed in double.
    EXPECT_EQ(fix.speed_kmh, static_cast<float>(double(22.4f) * double(1.852f)));
    EXPECT_EQ(fix.speed_mph, static_cast<float>(double(22.4f) * double(1.15f)));
    EXPECT_NEAR(fix.speed_kmh, 41.48, 0.005);
    EXPECT_NEAR(fix.speed_mph, 25.76, 0.005);
    EXPECT_EQ(fix.course, 84.4f);
    EXPECT_EQ(records.gps_times(), std::vector<uint32_t>{700});

    RkPositionFix shown;
    ASSERT_TRUE(records.FollowPosition(1000, &shown));
    // 48 + 7.038 / 60 = 48.1173, and 11 + 31 / 60 = 11.516667.
    EXPECT_NEAR(shown.latitude_deg, 48.1173, 1e-9);
    EXPECT_NEAR(shown.longitude_deg, 11.516667, 1e-6);
    EXPECT_EQ(shown.speed_kmh, 41);
    EXPECT_EQ(shown.speed_knots, 22);
    // The whole speeds are cut off, not rounded: 25.76 gives 25, just as 41.48 gives 41 above.
    EXPECT_EQ(shown.speed_mph, 25);
    EXPECT_EQ(shown.heading, 84);
}

TEST(GpsTrace, SouthAndWestAreNegative) {
    // Building the trace directly goes past the checks in AddSample, so only the reading of the
    // fields is tested here.
    const CRkGPSTrace fix(0, u"G$GPRMC,123519,A,4807.038,S,01131.000,W,022.4,084.4,230394,");
    EXPECT_NEAR(GpsLatitudeDegrees(fix), -48.1173, 1e-9);
    EXPECT_NEAR(GpsLongitudeDegrees(fix), -11.516667, 1e-6);
}

TEST(GpsTrace, MissingAndShortFieldsKeepTheirDefaults) {
    struct Case {
        const char16_t* text;
        double latitude;
        char16_t north_south;
        uint16_t hour, minute, second;
        uint16_t day;
    };
    // Empty fields keep their place in this parser: in the second case the date is still found
    // after the empty speed and course. Its time 1235 gives hour 12 and minute 35, and the second
    // stays 0 because no digits are left.
    const Case cases[] = {
        // Text after the last comma is never read: the date here has no closing comma.
        {u"G$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394", 4807.038, u'N', 12, 35, 19, 0},
        // Empty N/S field: the default stays.
        {u"G$GPRMC,1235,A,4807.038,,01131.000,E,,,2303,", 4807.038, u'N', 12, 35, 0, 23},
        // Time field of one character, non-numeric latitude.
        {u"G$GPRMC,7,A,north,S,", 0.0, u'S', 7, 0, 0, 0},
        // Only the name.
        {u"G$GPRMC", 0.0, u'N', 0, 0, 0, 0},
        {u"", 0.0, u'N', 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const CRkGPSTrace fix(5, c.text);
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        EXPECT_EQ(fix.latitude, c.latitude);
        EXPECT_EQ(fix.north_south, c.north_south);
        EXPECT_EQ(fix.date_time.hour, c.hour);
        EXPECT_EQ(fix.date_time.minute, c.minute);
        EXPECT_EQ(fix.date_time.second, c.second);
        EXPECT_EQ(fix.date_time.day, c.day);
        EXPECT_EQ(fix.east_west, u'E');
    }
}

TEST(GpsTrace, HostileFieldsStayBounded) {
    // A 5,000-digit latitude is cut to the field limit and still reads as a finite number;
    // huge speeds clamp instead of overflowing the float and int conversions.
    std::u16string text = u"G$GPRMC,123519,A,";
    // A double ends near 1.8e308, so the limit has to cut the run of nines below 309 digits for
    // the value to stay finite.
    text.append(5000, u'9');
    text += u",N,1e999,E,1e300,-1e300,230394,";
    const CRkGPSTrace fix(0, text);
    EXPECT_GT(fix.latitude, 1e250);
    // 1e999 does not fit a double and reads as 0, while 1e300 does fit and is clamped only on its
    // way to float.
    EXPECT_EQ(fix.longitude, 0.0);
    EXPECT_EQ(fix.speed_knots, FLT_MAX);
    // The speed in knots is already at the float limit, so multiplying it by 1.852 has to be
    // clamped a second time.
    EXPECT_EQ(fix.speed_kmh, FLT_MAX);
    EXPECT_EQ(fix.course, -FLT_MAX);
    // Cutting the long latitude shortens only that value; the fields behind it are still found in
    // their places.
    EXPECT_EQ(fix.date_time.day, 23);
    EXPECT_EQ(TruncateToInt32(fix.speed_kmh), INT32_MAX);
    EXPECT_EQ(TruncateToInt32(fix.course), INT32_MIN);
}

TEST(DataTrackRecords, SortsSamplesByKind) {
    struct Case {
        std::string text;
        RkSampleKind kind;
    };
    // A sentence is kept when its first non-empty field is exactly G$GPRMC and its third is
    // exactly A. An acceleration record needs M as its very first byte, so a comma or a zero
    // before it is enough to drop the sample. Samples with a zero byte inside are built with an
    // explicit length, because the literal would otherwise end at that byte.
    const Case cases[] = {
        {kMunich, RkSampleKind::kGps},
        {"G$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,", RkSampleKind::kDropped},
        {"G$GPRMC,123519,a,4807.038,N,", RkSampleKind::kDropped},
        // An empty time field: the third non-empty field is the latitude.
        {"G$GPRMC,,A,4807.038,N,01131.000,E,022.4,084.4,230394,", RkSampleKind::kDropped},
        {"G$GPRMC,123519", RkSampleKind::kDropped},
        {"G$GPRMC,123519,A", RkSampleKind::kGps},
        {"G$GPRMC", RkSampleKind::kDropped},
        // Leading empty fields are skipped by the tokenizer.
        {",,G$GPRMC,,123519,,A,", RkSampleKind::kGps},
        {"$GPRMC,123519,A,4807.038,N,", RkSampleKind::kDropped},
        {"G$GPGGA,123519,A,", RkSampleKind::kDropped},
        {"g$gprmc,123519,A,", RkSampleKind::kDropped},
        {"hello", RkSampleKind::kDropped},
        {",,,", RkSampleKind::kDropped},
        {"", RkSampleKind::kDropped},
        {std::string("M\x19\xE7\x00\x01\x02\x03", 7), RkSampleKind::kGSensor},
        {"M", RkSampleKind::kGSensor},
        {std::string("\x00M", 2), RkSampleKind::kDropped},
        {",M", RkSampleKind::kDropped},
    };
    for (const Case& c : cases) {
        // Fresh records for each case, so the counts below speak for that one sample.
        CRkDataTrackRecords records;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Add(&records, 1, c.text), c.kind);
        EXPECT_EQ(records.gps().size(), c.kind == RkSampleKind::kGps ? 1u : 0u);
        // gps_times runs parallel to gps, and an index found in one is used in the other, so they
        // must grow together.
        EXPECT_EQ(records.gps_times().size(), records.gps().size());
        EXPECT_EQ(records.gsensor().size(), c.kind == RkSampleKind::kGSensor ? 1u : 0u);
    }
}

TEST(DataTrackRecords, ReadsOnlyTheGivenBytes) {
    CRkDataTrackRecords records;
    // Text that fills its buffer without a zero byte is read up to the buffer's end.
    const std::string sentence = kMunich;
    std::vector<uint8_t> exact(sentence.begin(), sentence.end());
    EXPECT_EQ(records.AddSample(1, exact.data(), exact.size()), RkSampleKind::kGps);
    // The same sentence in a zero-padded slot, as the bridge stores it.
    std::vector<uint8_t> slot(2048, 0);
    // The zeros behind the sentence end the text, so the padding does not become part of its last
    // field.
    std::memcpy(slot.data(), sentence.data(), sentence.size());
    EXPECT_EQ(records.AddSample(2, slot.data(), slot.size()), RkSampleKind::kGps);
    // A long run without any zero byte or comma.
    std::vector<uint8_t> noise(100000, 'x');
    EXPECT_EQ(records.AddSample(3, noise.data(), noise.size()), RkSampleKind::kDropped);
    // A null pointer with a size and a valid pointer with size 0 are both dropped.
    EXPECT_EQ(records.AddSample(4, nullptr, 10), RkSampleKind::kDropped);
    EXPECT_EQ(records.AddSample(5, slot.data(), 0), RkSampleKind::kDropped);
    // An acceleration record cut after its letter reads its missing axes as 0.
    const uint8_t cut[] = {'M', 0x7F};
    EXPECT_EQ(records.AddSample(6, cut, sizeof cut), RkSampleKind::kGSensor);
    // Only the samples at times 1 and 2 became fixes; the noise and the two empty samples left
    // nothing behind.
    ASSERT_EQ(records.gps().size(), 2u);
    ASSERT_EQ(records.gsensor().size(), 1u);
    EXPECT_EQ(records.gsensor()[0].x, 127);
    EXPECT_EQ(records.gsensor()[0].y, 0);
    EXPECT_EQ(records.gsensor()[0].z, 0);
    records.Clear();
    EXPECT_TRUE(records.gps().empty());
    EXPECT_TRUE(records.gps_times().empty());
    EXPECT_TRUE(records.gsensor().empty());
}

TEST(DataTrackRecords, AccelerationValuesAndTimeStripTexts) {
    CRkDataTrackRecords records;
    // The three bytes after the letter are signed: 0x19 is 25, and 0xE7 is 231 - 256 = -25. The
    // bytes after them are ignored.
    const uint8_t sample[] = {'M', 0x19, 0xE7, 0x00, 0xAA, 0xBB, 0xCC};
    ASSERT_EQ(records.AddSample(400, sample, sizeof sample), RkSampleKind::kGSensor);
    const uint8_t extremes[] = {'M', 0x80, 0x7F, 0xFF};
    ASSERT_EQ(records.AddSample(900, extremes, sizeof extremes), RkSampleKind::kGSensor);
    const CRkGSensorInfo& first = records.gsensor()[0];
    EXPECT_EQ(first.time_ms, 400u);
    EXPECT_EQ(first.x, 25);
    EXPECT_EQ(first.y, -25);
    EXPECT_EQ(first.z, 0);
    // 25 steps show as 0.490, so one step is about 0.0196 G.
    EXPECT_EQ(FormatGSensorAxis(u'X', first.x), u"X=0.490G");
    EXPECT_EQ(FormatGSensorAxis(u'Y', first.y), u"Y=-0.490G");
    EXPECT_EQ(FormatGSensorAxis(u'Z', first.z), u"Z=0.000G");
    EXPECT_EQ(records.gsensor()[1].x, -128);
    EXPECT_EQ(records.gsensor()[1].y, 127);
    EXPECT_EQ(records.gsensor()[1].z, -1);

    // The addresses are compared, so the result is the stored record itself and not a copy; it
    // must not be kept across Clear.
    EXPECT_EQ(records.FindGSensorAtOrAfter(0), &records.gsensor()[0]);
    EXPECT_EQ(records.FindGSensorAtOrAfter(400), &records.gsensor()[0]);
    EXPECT_EQ(records.FindGSensorAtOrAfter(401), &records.gsensor()[1]);
    EXPECT_EQ(records.FindGSensorAtOrAfter(901), nullptr);

    std::vector<RkPointF> xs, ys, zs;
    // Each series has one point per record, with the time in milliseconds as x and the raw signed
    // step, not G, as y.
    records.BuildAccelerationSeries(&xs, &ys, &zs);
    ASSERT_EQ(xs.size(), 2u);
    ASSERT_EQ(ys.size(), 2u);
    ASSERT_EQ(zs.size(), 2u);
    EXPECT_EQ(xs[1].x, 900.0f);
    EXPECT_EQ(xs[1].y, -128.0f);
    EXPECT_EQ(ys[0].y, -25.0f);
    EXPECT_EQ(zs[1].y, -1.0f);
}

TEST(DataTrackRecords, AccelerationOnlyTrackHasNoPosition) {
    CRkDataTrackRecords records;
    const uint8_t sample[] = {'M', 1, 2, 3};
    records.AddSample(0, sample, sizeof sample);
    RkPositionFix fix;
    EXPECT_FALSE(records.FollowPosition(0, &fix));
    EXPECT_TRUE(records.gps().empty());
}

TEST(DataTrackRecords, PositionFollowerPicksTheLastFixAtOrBefore) {
    CRkDataTrackRecords records;
    // The speed field is 10, 20 or 30 knots depending on the time, so the speed checked below
    // shows which of the three fixes was used.
    for (uint32_t t : {1000u, 2000u, 3000u})
        Add(&records, t, "G$GPRMC,123519,A,4807.038,N,01131.000,E," + std::to_string(t / 100) + ",0,230394,");
    // A record more than 3 s from the position is not near enough to show.
    const struct {
        uint32_t position;
        size_t index;
        bool near;
    } cases[] = {{0, 0, true},        {999, 0, true},   {1000, 0, true},  {1999, 0, true},
                 {2000, 1, true},     {2999, 1, true},  {3000, 2, true},  {6000, 2, true},
                 {6001, 2, false},    {0xFFFFFFFFu, 2, false}};
    for (const auto& c : cases) {
        // A position before the first fix takes index 0. After the last one, 6000 is exactly 3,000
        // ms past the fix at 3000 and still near, while 6001 is not.
        EXPECT_EQ(records.FindGpsIndex(c.position), c.index) << c.position;
        RkPositionFix fix;
        ASSERT_TRUE(records.FollowPosition(c.position, &fix));
        EXPECT_EQ(fix.index, c.index);
        EXPECT_EQ(fix.near, c.near) << c.position;
        EXPECT_EQ(fix.speed_knots, int32_t((c.index + 1) * 10));
    }
    // The first record 3 s or more ahead: shown from 3 s before it.
    CRkDataTrackRecords late;
    Add(&late, 10000, "G$GPRMC,123519,A,4807.038,N,01131.000,E,1,0,230394,");
    RkPositionFix fix;
    // 10000 - 6999 is 3,001 ms, one too many. FollowPosition still succeeds and reports the
    // distance through near alone, so callers must check both.
    ASSERT_TRUE(late.FollowPosition(6999, &fix));
    EXPECT_FALSE(fix.near);
    ASSERT_TRUE(late.FollowPosition(7000, &fix));
    EXPECT_TRUE(fix.near);
}

// The lookups against a plain scan of the records, over an hour of records at 10 Hz
// (times repeating, as a GPS sentence and an acceleration record of one moment do), and
// over records whose times go back (a damaged track), where the scan's answer holds.
TEST(DataTrackRecords, LookupsMatchAScanOverLongAndDisorderedTracks) {
    const uint8_t accel[] = {'M', 1, 2, 3};
    // Gives the expected answers by the plainest means, in storage order, to hold the faster
    // lookups against.
    auto check = [](const CRkDataTrackRecords& records, uint32_t position) {
        size_t gps = 0;
        for (size_t k = 0; k < records.gps_times().size(); k++) {
            // There is no break: when times go back or repeat, the last matching record in storage
            // order is the answer.
            if (records.gps_times()[k] <= position)
                gps = k;
        }
        EXPECT_EQ(records.FindGpsIndex(position), gps) << position;
        const CRkGSensorInfo* first = nullptr;
        for (const CRkGSensorInfo& r : records.gsensor()) {
            // Here the first match in storage order counts, even if a later record lies closer to
            // the position.
            if (r.time_ms >= position) {
                first = &r;
                break;
            }
        }
        EXPECT_EQ(records.FindGSensorAtOrAfter(position), first) << position;
    };
    CRkDataTrackRecords hour;
    for (uint32_t t = 0; t < 3600000; t += 100) {
        // Two fixes and two acceleration records at every whole second.
        const int copies = t % 1000 == 0 ? 2 : 1;
        for (int c = 0; c < copies; c++) {
            Add(&hour, t, kMunich);
            hour.AddSample(t, accel, sizeof accel);
        }
    }
    // 36,000 steps of 100 ms plus a second copy at each of the 3,600 whole seconds make 39,600.
    ASSERT_EQ(hour.gps().size(), 39600u);
    // The positions lie on, just before and just after record times, including the last record at
    // 3,599,900 and the far end of the 32-bit range.
    for (uint32_t position : {0u, 1u, 99u, 100u, 1000u, 1001u, 1999u, 154000u, 3599899u, 3599900u, 3599901u,
                              0xFFFFFFFFu})
        check(hour, position);

    CRkDataTrackRecords disordered;
    // At position 2500 the last time not above it is 2000 at index 4, although 3000 stands before
    // it, and the first record at or after it is 5000 at index 0. A binary search over these
    // unsorted times could miss both.
    for (uint32_t t : {5000u, 1000u, 3000u, 3000u, 2000u, 9000u}) {
        Add(&disordered, t, kMunich);
        disordered.AddSample(t, accel, sizeof accel);
    }
    for (uint32_t position : {0u, 999u, 1000u, 2500u, 3000u, 4000u, 5000u, 8999u, 9000u, 9001u})
        check(disordered, position);
    // Cleared, the next recording's records are in order again.
    disordered.Clear();
    for (uint32_t t : {1000u, 2000u}) {
        Add(&disordered, t, kMunich);
        disordered.AddSample(t, accel, sizeof accel);
    }
    for (uint32_t position : {0u, 1500u, 2000u, 2001u})
        check(disordered, position);
}

TEST(DataTrackRecords, PositionsOnAndOffTheGlobe) {
    // The limits of 90 and 180 degrees belong to the globe. NaN compares false with everything, so
    // a test that only looked for values beyond the limits would let it through.
    const struct {
        double lat, lon;
        bool on;
    } cases[] = {
        {0, 0, true},     {90, 180, true},    {-90, -180, true},  {90.000001, 0, false},
        {0, 180.5, false}, {-95.2, 10, false}, {0, -190, false},   {std::nan(""), 0, false},
        {0, INFINITY, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PositionOnGlobe(c.lat, c.lon), c.on) << c.lat << " " << c.lon;
    // A damaged sentence of 95 degrees north reads as such, and is off the globe.
    CRkDataTrackRecords records;
    // 9500.000 reads as 95 degrees and 0 minutes. The reader does not judge it, so whoever shows
    // the position has to ask PositionOnGlobe.
    Add(&records, 0, "G$GPRMC,123519,A,9500.000,N,01131.000,E,1,0,230394,");
    RkPositionFix fix;
    ASSERT_TRUE(records.FollowPosition(0, &fix));
    EXPECT_EQ(fix.latitude_deg, 95.0);
    EXPECT_FALSE(PositionOnGlobe(fix.latitude_deg, fix.longitude_deg));
}

TEST(DataTrackRecords, SpeedUnits) {
    RkPositionFix fix;
    fix.speed_kmh = 41;
    fix.speed_knots = 22;
    fix.speed_mph = 25;
    const struct {
        int32_t unit;
        bool shown;
        int32_t speed;
    } cases[] = {{0, true, 41}, {1, true, 22}, {2, true, 25}, {3, false, -7}, {-1, false, -7}};
    for (const auto& c : cases) {
        // -7 marks a speed that was not written: an unknown unit returns false and leaves the
        // caller's value alone.
        int32_t speed = -7;
        EXPECT_EQ(SpeedForUnit(fix, c.unit, &speed), c.shown);
        EXPECT_EQ(speed, c.speed);
    }
}

TEST(FieldNumbers, LeadingNumbers) {
    // The longest number at the start of the field counts and the rest is ignored, so an exponent
    // without digits is left off and 1e+ gives 1. Unlike strtod, the words inf and nan and
    // hexadecimal are not read: 0x10 stops at the x and gives 0. A digit from another script is no
    // digit here, and a value too large for a double gives 0.
    const struct {
        const char16_t* field;
        double value;
    } cases[] = {
        {u"4807.038", 4807.038}, {u"  -12.5x", -12.5}, {u"+3", 3.0},   {u".5", 0.5},
        {u"7.", 7.0},            {u".", 0.0},          {u"1e", 1.0},   {u"1e-2", 0.01},
        {u"2E+3,", 2000.0},      {u"1e+", 1.0},        {u"abc", 0.0},  {u"", 0.0},
        {u"-", 0.0},             {u"inf", 0.0},        {u"nan", 0.0},  {u"0x10", 0.0},
        {u"1e999", 0.0},         {u"\x0661", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FieldToDouble(c.field), c.value);
    EXPECT_EQ(FieldDigitPair(u"123519", 0), 12);
    EXPECT_EQ(FieldDigitPair(u"123519", 4), 19);
    // The second argument is where the pair starts. With one character left, the single digit 1 is
    // the value, not 10.
    EXPECT_EQ(FieldDigitPair(u"12351", 4), 1);
    // Reading stops at the first character that is no digit, so 1a gives 1 and a1 gives 0.
    EXPECT_EQ(FieldDigitPair(u"1a3519", 0), 1);
    EXPECT_EQ(FieldDigitPair(u"a13519", 0), 0);
    // A start beyond the end of the field gives 0, which is how a short time field leaves its
    // seconds at 0.
    EXPECT_EQ(FieldDigitPair(u"12", 4), 0);
}

}  // namespace
