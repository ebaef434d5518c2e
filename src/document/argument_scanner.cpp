#include "src/document/argument_scanner.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

const char* EndOfText(const char* text) {
  while (*text != '\0') ++text;
  return text;
}

// Whether the unsigned number spelled by [first, last) — digits of the base
// with an optional point, then an optional exponent ('e' for decimal, 'p'
// with a binary exponent for hex) — is 1 or more in magnitude. Used only for
// numbers that from_chars found outside the float range, to tell an
// overflow from an underflow; such a number has a non-zero digit.
bool AtLeastOne(const char* first, const char* last, bool hex) {
  const auto isDigit = hex ? IsHexDigit : IsDigit;
  int64_t integerDigits = 0;
  int64_t firstNonZero = -1;  // index of the first non-zero digit among all digits
  int64_t digitIndex = 0;
  bool afterPoint = false;
  const char* p = first;
  for (; p != last && (isDigit(*p) || (*p == '.' && !afterPoint)); ++p) {
    if (*p == '.') {
      afterPoint = true;
      continue;
    }
    if (!afterPoint) ++integerDigits;
    if (firstNonZero < 0 && DigitValue(*p) != 0) firstNonZero = digitIndex;
    ++digitIndex;
  }
  if (firstNonZero < 0) return false;
  // Power of the base of the leading non-zero digit.
  const int64_t leadingPower = integerDigits - 1 - firstNonZero;

  int64_t exponent = 0;
  if (p != last && ((*p | 0x20) == (hex ? 'p' : 'e'))) {
    ++p;
    bool negative = false;
    if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
    for (; p != last && IsDigit(*p); ++p) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  return (hex ? 4 * leadingPower : leadingPower) + exponent >= 0;
}

}  // namespace

void ArgumentScanner::SkipBlanks() {
  while (IsBlank(*cursor_)) ++cursor_;
}

bool ArgumentScanner::Int(int32_t& value) {
  if (failed_) return false;
  SkipBlanks();
  const char* p = cursor_;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (!IsDigit(*p)) {
    failed_ = true;
    return false;
  }
  const char* digits = p;
  while (IsDigit(*p)) ++p;

  // Converted with the sign, so that the int32 minimum is in range.
  const char* first = negative ? digits - 1 : digits;
  int32_t converted = 0;
  const std::from_chars_result r = std::from_chars(first, p, converted);
  fit_ = Fit::exact;
  if (r.ec == std::errc::result_out_of_range) {
    converted = negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    fit_ = Fit::clamped;
  }
  value = converted;
  cursor_ = p;
  return true;
}

bool ArgumentScanner::Float(float& value) {
  if (failed_) return false;
  SkipBlanks();
  const char* p = cursor_;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  // from_chars takes no sign of its own; a second sign is no number.
  if (*p == '+' || *p == '-') {
    failed_ = true;
    return false;
  }

  const char* last = EndOfText(p);
  const bool hex = p[0] == '0' && (p[1] | 0x20) == 'x' &&
                   (IsHexDigit(p[2]) || (p[2] == '.' && IsHexDigit(p[3])));
  const char* first = hex ? p + 2 : p;
  float converted = 0.0f;
  const std::from_chars_result r =
      std::from_chars(first, last, converted, hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) {
    failed_ = true;
    return false;
  }
  fit_ = Fit::exact;
  if (r.ec == std::errc::result_out_of_range) {
    const bool over = AtLeastOne(first, r.ptr, hex);
    converted = over ? std::numeric_limits<float>::infinity() : 0.0f;
    fit_ = over ? Fit::overflow : Fit::underflow;
  }
  value = negative ? -converted : converted;
  cursor_ = r.ptr;
  return true;
}
