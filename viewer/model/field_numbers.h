// Numbers read from the leading characters of a text field, the way the C runtime's
// string-to-number calls read them, and safe narrowing of the results.
//
// Texts are UTF-16. Nothing here allocates for fields of up to 260 characters.
#pragma once

#include <cstdint>
#include <string_view>

// The decimal floating-point number that the field's leading characters form: optional
// white space, an optional sign, digits with an optional decimal point, an optional
// exponent. No such characters, or a number outside the double range: 0.0. Hexadecimal
// forms, "inf" and "nan" are not numbers here.
double FieldToDouble(std::u16string_view field);

// The decimal number formed by the digits at the start of field[pos], field[pos + 1]
// (a digit pair; fewer when the field is shorter or a non-digit comes first). 0 when
// the first character is missing or not a digit.
uint16_t FieldDigitPair(std::u16string_view field, size_t pos);

// value converted to float; values beyond the float range become ±FLT_MAX, NaN 0.
float DoubleToFloatClamped(double value);

// value truncated toward zero; beyond the int32 range it is clamped, NaN gives 0.
int32_t TruncateToInt32(double value);
