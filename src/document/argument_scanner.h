// Reads the numeric arguments of a text document line the way C's formatted
// input reads "%d" and "%f", with a scanner of our own so that every build
// reads every line alike (C libraries differ on odd input).
//
// Each conversion skips white space (" \t\n\v\f\r"), then converts the
// longest run of characters that forms a complete number of the wanted kind
// and leaves the rest of the line for the next conversion: "20px" reads 20,
// "1e" reads 1 and leaves "e". If no number starts there, the conversion
// fails, its target keeps the value it held, and every later conversion on
// the same scanner fails too, as a scan stops at its first failure.
//
//   %d  [+-] digits                                  beyond int32: clamped to it
//   %f  [+-] digits [. digits] [e [+-] digits]       (a digit before or after the point)
//       [+-] 0x hexdigits [. hexdigits] [p [+-] digits]
//       [+-] inf | infinity | nan | nan( [alnum _]* )   (any case)
//                                                    beyond float: ±infinity; below: ±0
//
// The scanner also keeps, for the document check, where it stands and
// whether the last conversion had to clamp its number.
#pragma once

#include <cstdint>

class ArgumentScanner {
 public:
  // How the number of the last successful conversion fits its type.
  enum class Fit { exact, clamped, overflow, underflow };

  // text: the NUL-terminated rest of a line after its command letter.
  explicit ArgumentScanner(const char* text) : cursor_(text) {}

  bool Int(int32_t& value);
  bool Float(float& value);

  // After a conversion: just past its number; after a failed one: the first
  // character that is no number (blanks skipped).
  const char* Cursor() const { return cursor_; }
  Fit LastFit() const { return fit_; }

 private:
  void SkipBlanks();

  const char* cursor_;
  bool failed_ = false;
  Fit fit_ = Fit::exact;
};
