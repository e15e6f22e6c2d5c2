/*
 * Turns the leading characters of a UTF-16 field into numbers, and narrows doubles to float or
 * int32 with clamping. FieldToDouble scans the field itself, copies the characters it accepts into
 * a char buffer on the stack and leaves the conversion to std::from_chars, which ignores the
 * locale. The functions keep no state and report unusable input as 0.
 */
#include "viewer/model/field_numbers.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace {

constexpr size_t kMaxNumberChars = 260;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

}  // namespace

double FieldToDouble(std::u16string_view field) {
    char text[kMaxNumberChars + 1];
    size_t n = 0;
    size_t i = 0;
    while (i < field.size() && IsSpace(field[i]))
        i++;
    if (i < field.size() && (field[i] == u'+' || field[i] == u'-')) {
        // from_chars rejects a leading plus, so only a minus is copied.
        if (field[i] == u'-')
            text[n++] = '-';
        i++;
    }
    size_t digits = 0;
    auto take_digits = [&]() {
        while (i < field.size() && IsDigit(field[i])) {
            if (n < kMaxNumberChars)
                text[n++] = static_cast<char>(field[i]);
            i++;
            digits++;
        }
    };
    take_digits();
    if (i < field.size() && field[i] == u'.') {
        if (n < kMaxNumberChars)
            text[n++] = '.';
        i++;
        take_digits();
    }
    if (digits == 0)
        return 0.0;
    // An exponent counts only when at least one digit follows its letter and sign.
    if (i < field.size() && (field[i] == u'e' || field[i] == u'E')) {
        size_t j = i + 1;
        if (j < field.size() && (field[j] == u'+' || field[j] == u'-'))
            j++;
        if (j < field.size() && IsDigit(field[j])) {
            // Asks for space for the letter, a sign and one digit, so the buffer cannot end in an
            // exponent without digits.
            const bool room = n + 2 < kMaxNumberChars;
            if (room) {
                text[n++] = 'e';
                if (field[i + 1] == u'-')
                    text[n++] = '-';
            }
            for (i = j; i < field.size() && IsDigit(field[i]); i++) {
                if (room && n < kMaxNumberChars)
                    text[n++] = static_cast<char>(field[i]);
            }
        }
    }
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(text, text + n, value);
    if (r.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return value;
}

uint16_t FieldDigitPair(std::u16string_view field, size_t pos) {
    uint16_t value = 0;
    // For "093015", pos 2 gives 30; for "7", pos 0 gives 7.
    for (size_t i = pos; i < pos + 2 && i < field.size() && IsDigit(field[i]); i++)
        value = static_cast<uint16_t>(value * 10 + (field[i] - u'0'));
    return value;
}

float DoubleToFloatClamped(double value) {
    if (std::isnan(value))
        return 0.0f;
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(value);
}

int32_t TruncateToInt32(double value) {
    if (std::isnan(value))
        return 0;
    // Both limits are exact as doubles. Casting a value beyond them is undefined, so the clamp has
    // to come before the cast.
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
