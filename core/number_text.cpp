/*
 * Converts numbers to text and back and narrows doubles to integers, with error 6 for values that
 * do not fit. Reading skips leading blanks and branches to based or decimal notation; a decimal
 * number is split into sign, digit runs and exponent before it is converted. Writing rounds to the
 * wanted significant digits first, then picks fixed or exponent form from the digits that remain.
 * No state is kept between calls.
 */
#include "core/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "platform/run_error.h"

namespace sharelock::core {

namespace {

constexpr int NumberTooLarge = 6;

bool IsDigit(char character) { return character >= '0' && character <= '9'; }

// The value of `character` as a digit of `base`, or -1.
int DigitValue(char character, int base) {
  // Letters get their value before the base is looked at: 'A' is 10, which base 16 accepts and
  // base 8 turns into -1.
  int value = -1;
  if (IsDigit(character)) {
    value = character - '0';
  } else if (character >= 'A' && character <= 'F') {
    value = character - 'A' + 10;
  } else if (character >= 'a' && character <= 'f') {
    value = character - 'a' + 10;
  }
  return value < base ? value : -1;
}

// The whole number after an ampersand, from `at`: a base letter (or a digit
// directly, for base 8) and that base's digits. Values wider than 32 bits
// overflow.
double BasedNumber(const std::string& text, std::size_t at) {
  // Stays 8 unless a letter says otherwise, so "&17" and "&O17" both give 15.
  int base = 8;
  if (at < text.size()) {
    switch (text[at]) {
      case 'H':
      case 'h':
        base = 16;
        ++at;
        break;
      case 'O':
      case 'o':
      case 'Q':
      case 'q':
        ++at;
        break;
      case 'B':
      case 'b':
        base = 2;
        ++at;
        break;
      default:
        break;
    }
  }
  std::uint64_t value = 0;
  for (; at < text.size() && DigitValue(text[at], base) >= 0; ++at) {
    value = value * base + DigitValue(text[at], base);
    // Checked at each digit, while the value still fits 64 bits: &HFFFFFFFF passes as 4294967295,
    // &H100000000 raises the error at its ninth digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) RaiseError(NumberTooLarge);
  }
  return static_cast<double>(value);
}

// Appends the run of digits from `at` to `digits`, leaving `at` after it.
void TakeDigits(const std::string& text, std::size_t& at, std::string& digits) {
  for (; at < text.size() && IsDigit(text[at]); ++at) digits += text[at];
}

bool IsSign(char character) { return character == '+' || character == '-'; }

bool IsExponentLetter(char character) {
  return character == 'E' || character == 'e' || character == 'D' || character == 'd';
}

// The parts of a decimal number as read, before conversion.
struct DecimalParts {
  bool Negative = false;
  std::string Whole;
  std::string Fraction;
  bool ExponentNegative = false;
  std::string Exponent;
};

// The exponent after its letter at `at`, taken only when digits follow the
// letter and its optional sign.
void TakeExponent(const std::string& text, std::size_t at, DecimalParts& parts) {
  if (at >= text.size() || !IsExponentLetter(text[at])) return;
  ++at;
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && IsSign(text[at])) ++at;
  TakeDigits(text, at, parts.Exponent);
  // A letter without digits leaves the exponent empty, so "5E-" reads as 5.
  if (!parts.Exponent.empty()) parts.ExponentNegative = negative;
}

// Whether a number too far out for a double lies below the smallest one
// (and so reads as 0) rather than above the largest.
bool Underflows(const DecimalParts& parts) {
  // The power of ten of the first non-zero digit: 2 for "123", -3 for ".001".
  long long magnitude = 0;
  const auto firstWhole = parts.Whole.find_first_not_of('0');
  if (firstWhole != std::string::npos) {
    magnitude = static_cast<long long>(parts.Whole.size() - firstWhole) - 1;
  } else {
    // Called only for a number from_chars found out of range, so some digit is not 0 and the
    // search succeeds.
    magnitude = -static_cast<long long>(parts.Fraction.find_first_not_of('0')) - 1;
  }
  long long exponent = 0;
  for (const char digit : parts.Exponent) {
    // The cap keeps the sum from overflowing, however many digits the exponent has.
    exponent = std::min(exponent * 10 + (digit - '0'), 1'000'000LL);
  }
  // 1E-400 gives 0 - 400, below zero, and reads as 0; 1E400 gives 400 and is too large.
  return magnitude + (parts.ExponentNegative ? -exponent : exponent) < 0;
}

double DecimalValue(const DecimalParts& parts) {
  // Rebuilt in the form from_chars reads: D has become e, and the sign is left out and applied at
  // the end.
  std::string number = parts.Whole + "." + parts.Fraction;
  if (!parts.Exponent.empty()) number += (parts.ExponentNegative ? "e-" : "e") + parts.Exponent;
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (!Underflows(parts)) RaiseError(NumberTooLarge);
    value = 0;
  }
  return parts.Negative ? -value : value;
}

template <typename Integer>
Integer ToInteger(double value) {
  const double rounded = std::nearbyint(value);
  // Tested after rounding: for 16 bits, 32767.4 fits, while 32767.5 becomes 32768 and fails. The
  // negated form also refuses NaN, for which both comparisons are false.
  if (!(rounded >= std::numeric_limits<Integer>::min() &&
        rounded <= std::numeric_limits<Integer>::max())) {
    RaiseError(NumberTooLarge);
  }
  return static_cast<Integer>(rounded);
}

// Digits "125" with exponent 20 give "1.25E+20"; a single digit gets no point.
std::string ExponentForm(const std::string& digits, int exponent) {
  std::string text = digits.substr(0, 1);
  if (digits.size() > 1) text += "." + digits.substr(1);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return text + suffix;
}

std::string FixedForm(const std::string& digits, int exponent) {
  // Digits "5" with exponent -3 get two zeros and become ".005".
  if (exponent < 0) return "." + std::string(-exponent - 1, '0') + digits;
  const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
  // Digits "12" with exponent 3 are filled up to "1200"; "1234" with exponent 1 goes on to be
  // split as "12.34".
  if (digits.size() <= integerDigits)
    return digits + std::string(integerDigits - digits.size(), '0');
  return digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
}

}  // namespace

std::string NumberToText(double value, int digits) {
  if (!std::isfinite(value)) RaiseError(NumberTooLarge);
  // Settled here because stripping trailing zeros below would leave zero without a digit.
  if (value == 0) return " 0";
  // The rounded significant digits and the decimal exponent, as d.ddd e+xx.
  char scientific[64];
  // One digit stands before the point, hence digits - 1 after it: with 7, 1234.5 becomes
  // 1.234500e+03.
  const auto written = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                                     std::chars_format::scientific, digits - 1);
  const std::string text(scientific, written.ptr);
  const auto exponentAt = text.find('e');
  std::string significant = text.substr(0, 1);
  // With one digit there is no point, the e stands at index 1 and there is no fraction to copy.
  if (exponentAt > 2) significant += text.substr(2, exponentAt - 2);
  const int exponent = std::atoi(text.c_str() + exponentAt + 1);
  const auto last = significant.find_last_not_of('0');
  significant.erase(last + 1);

  // Zeros after the point use up digits too: with 7, .001 needs 3 and stays fixed, while
  // .001234567 needs 9 and becomes 1.234567E-03.
  const int leadingZeros = exponent < 0 ? -exponent - 1 : 0;
  const bool fits =
      exponent < digits && leadingZeros + static_cast<int>(significant.size()) <= digits;
  const std::string sign = value < 0 ? "-" : " ";
  return sign + (fits ? FixedForm(significant, exponent) : ExponentForm(significant, exponent));
}

double TextToNumber(const std::string& text) {
  std::size_t at = text.find_first_not_of(" \t\n");
  if (at == std::string::npos) return 0;
  if (text[at] == '&') return BasedNumber(text, at + 1);

  DecimalParts parts;
  if (IsSign(text[at])) parts.Negative = text[at++] == '-';
  TakeDigits(text, at, parts.Whole);
  if (at < text.size() && text[at] == '.') {
    ++at;
    TakeDigits(text, at, parts.Fraction);
  }
  // Returns before the exponent is looked at, so "-", "." and "E5" all give 0.
  if (parts.Whole.empty() && parts.Fraction.empty()) return 0;
  TakeExponent(text, at, parts);
  return DecimalValue(parts);
}

std::int16_t ToInteger16(double value) { return ToInteger<std::int16_t>(value); }

std::int32_t ToInteger32(double value) { return ToInteger<std::int32_t>(value); }

}  // namespace sharelock::core
