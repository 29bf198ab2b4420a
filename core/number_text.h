#pragma once

#include <cstdint>
#include <string>

namespace sharelock::core {

inline constexpr int StatusDigits = 7;  // status rows, error numbers, messages
inline constexpr int WriteDigits = 15;  // the Write command's confirmation

// A blank or "-", then the number with at most `digits` significant digits:
// no point for whole numbers, no 0 before a point, exponent form (E+nn,
// E-nn) when the integer part has more digits than that.
std::string NumberToText(double value, int digits);

// Leading blanks, tabs and line feeds skipped; sign, digits, point, exponent
// (E, e, D or d); or & with H, O, Q, B or digits for a whole number of at
// most 32 bits in another base. Stops at the first other character; no
// digits give 0. Error 6 on overflow.
double TextToNumber(const std::string& text);

// Storing a number into an integer: nearest, a half to the even neighbour;
// error 6 when it does not fit.
std::int16_t ToInteger16(double value);
std::int32_t ToInteger32(double value);

}  // namespace sharelock::core
