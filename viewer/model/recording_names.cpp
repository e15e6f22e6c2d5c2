/*
 * Decides from a file name alone whether a file is a camera recording and which list it belongs
 * to. The length and shape tests come first, then a table of letter and prefix rules is walked in
 * order and the first match gives the kind. Scanned files use the table of their folder group and
 * must also have a video extension; files opened by hand use one combined table.
 */
#include "viewer/model/recording_names.h"

namespace {

enum class RulePlace {
    kL7,      // the character seven from the end
    kL5,      // the character five from the end (the last before the extension)
    kPrefix,  // the start of the name
};

// One classification rule: a type letter at a place that is one of letters, or a
// name prefix.
struct NameRule {
    RulePlace place;
    std::u16string_view text;  // the letters (any one matches), or the prefix
    RecordingKind kind;
};

constexpr NameRule kInfiniteRules[] = {
    {RulePlace::kL7, u"I", kRecordingNormal},  {RulePlace::kL7, u"PM", kRecordingParking},
    {RulePlace::kL5, u"I", kRecordingNormal},  {RulePlace::kL5, u"PM", kRecordingParking},
    {RulePlace::kPrefix, u"REC", kRecordingNormal},
};

constexpr NameRule kEventRules[] = {
    {RulePlace::kL7, u"EB", kRecordingEvent},    {RulePlace::kL5, u"EB", kRecordingEvent},
    {RulePlace::kL7, u"PM", kRecordingParking},  {RulePlace::kL5, u"PM", kRecordingParking},
    {RulePlace::kPrefix, u"EVT", kRecordingEvent}, {RulePlace::kPrefix, u"MAN", kRecordingEvent},
};

constexpr NameRule kParkingRules[] = {
    {RulePlace::kL7, u"I", kRecordingNormal},  {RulePlace::kL7, u"PM", kRecordingParking},
    {RulePlace::kL5, u"I", kRecordingNormal},  {RulePlace::kL5, u"PM", kRecordingParking},
    {RulePlace::kPrefix, u"MOT", kRecordingParking},
};

// The rules of the three folder tables in one list, with E and B after I, P and M.
// "20240131_120000_E_P.mp4" is therefore PARKING when opened by hand, through P at L5, but EVENT
// when scanned in an event folder, where the EB rules come first.
constexpr NameRule kOpenedRules[] = {
    {RulePlace::kL7, u"I", kRecordingNormal},      {RulePlace::kL7, u"PM", kRecordingParking},
    {RulePlace::kL5, u"I", kRecordingNormal},      {RulePlace::kL5, u"PM", kRecordingParking},
    {RulePlace::kPrefix, u"REC", kRecordingNormal}, {RulePlace::kL7, u"E", kRecordingEvent},
    {RulePlace::kL7, u"B", kRecordingEvent},       {RulePlace::kL5, u"E", kRecordingEvent},
    {RulePlace::kL5, u"B", kRecordingEvent},       {RulePlace::kPrefix, u"EVT", kRecordingEvent},
    {RulePlace::kPrefix, u"MAN", kRecordingEvent}, {RulePlace::kPrefix, u"MOT", kRecordingParking},
};

struct RuleTable {
    const NameRule* rules;
    size_t count;
};

// Takes the row count from the array type, so adding a rule needs no count to be updated.
template <size_t N>
constexpr RuleTable Table(const NameRule (&rules)[N]) {
    return {rules, N};
}

// Indexed by CardFolderKind.
constexpr RuleTable kFolderRules[] = {Table(kInfiniteRules), Table(kEventRules), Table(kParkingRules)};

constexpr size_t kCameraNameLengths[] = {19, 23, 25, 27, 29};

// The length checks keep the unsigned n - 7 and n - 5 from wrapping round on short names. The
// prefix test needs none, as substr stops at the end of the name.
bool RuleMatches(const NameRule& rule, std::u16string_view name) {
    const size_t n = name.size();
    switch (rule.place) {
    case RulePlace::kL7:
        return n >= 7 && rule.text.find(name[n - 7]) != std::u16string_view::npos;
    case RulePlace::kL5:
        return n >= 5 && rule.text.find(name[n - 5]) != std::u16string_view::npos;
    case RulePlace::kPrefix:
        return name.substr(0, rule.text.size()) == rule.text;
    }
    return false;
}

// *kind is written only on a match; otherwise the caller's value stays as it was.
bool FirstMatchingRule(const RuleTable& table, std::u16string_view name, RecordingKind* kind) {
    for (size_t i = 0; i < table.count; i++) {
        if (RuleMatches(table.rules[i], name)) {
            *kind = table.rules[i].kind;
            return true;
        }
    }
    return false;
}

// Both ends are included, and to must be a valid index of name.
bool DigitsAt(std::u16string_view name, size_t from, size_t to) {
    for (size_t i = from; i <= to; i++) {
        if (!IsDigitW(name[i]))
            return false;
    }
    return true;
}

char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

}  // namespace

const char16_t* RecordingKindText(int32_t kind) {
    static constexpr const char16_t* kTexts[kRecordingKindCount] = {u"ALL", u"NORMAL", u"EVENT", u"PARKING"};
    return (kind >= 0 && kind < kRecordingKindCount) ? kTexts[kind] : nullptr;
}

bool IsDigitW(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool HasRecordingExtension(std::u16string_view name) {
    if (name.size() < 4)
        return false;
    const std::u16string_view tail = name.substr(name.size() - 4);
    char16_t lower[4];
    for (size_t i = 0; i < 4; i++)
        lower[i] = AsciiLower(tail[i]);
    const std::u16string_view folded(lower, 4);
    return folded == u".mp4" || folded == u".avi";
}

bool HasCameraNameLength(std::u16string_view name) {
    for (size_t length : kCameraNameLengths) {
        if (name.size() == length)
            return true;
    }
    return false;
}

bool HasCameraNameShape(std::u16string_view name) {
    // Index 15, the second underscore of shape A, is the highest one read below.
    if (name.size() < 16)
        return false;
    const bool shape_a = DigitsAt(name, 0, 7) && name[8] == u'_' && DigitsAt(name, 9, 14) && name[15] == u'_';
    const bool shape_b = DigitsAt(name, 0, 5) && name[6] == u'_' && DigitsAt(name, 7, 12) && name[13] == u'_';
    // Positions 0-3, 8 and 11 are left open, which lets names with a prefix such as
    // "REC_2024_01_31" through.
    const bool shape_c = DigitsAt(name, 4, 7) && DigitsAt(name, 9, 10) && DigitsAt(name, 12, 13);
    return shape_a || shape_b || shape_c;
}

bool ClassifyScannedName(std::u16string_view name, CardFolderKind group, RecordingKind* kind) {
    // group is used as an index into kFolderRules, so it must be checked before the table is read.
    if (group < kCardFolderInfinite || group > kCardFolderParking)
        return false;
    if (!HasRecordingExtension(name) || !HasCameraNameLength(name) || !HasCameraNameShape(name))
        return false;
    return FirstMatchingRule(kFolderRules[group], name, kind);
}

// *kind is set only when the result is kKindAndAll.
RkOpenedListing ClassifyOpenedName(std::u16string_view name, RecordingKind* kind) {
    if (!HasCameraNameLength(name) || !HasCameraNameShape(name))
        return RkOpenedListing::kAllOnly;
    if (!FirstMatchingRule(Table(kOpenedRules), name, kind))
        return RkOpenedListing::kNotListed;
    return RkOpenedListing::kKindAndAll;
}
