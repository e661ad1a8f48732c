// Convert: numbers to and from their text, and quoted literals.
//
// The base argument is the radix less two (radix 2 to 36), so 8 is decimal. Text to convert
// may have blanks and tabs around it; a CARD is digits of the radix (letters for digits
// above 9, either case), an INT has an optional sign before them, a REAL is decimal:
// [sign] digits [. digits] [e [sign] digits], with a digit before or after the point.
// Anything else, an empty text and a value out of range raise ConversionFailed.
#pragma once

#include <cstdint>

#include "base/interfaces/Rope.h"

namespace Convert {

inline constexpr tavro::Interface kInterface{"Convert", 73};

inline constexpr uint32_t kDecimal = 8;  // the base argument for radix 10

// ERROR [reason, index]: index is the position in the text where conversion failed.
inline constexpr tavro::ErrorSlot ConversionFailed{3};
enum Reason : Word { kEmpty = 0, kSyntax = 1, kOverflow = 2, kBadBase = 3 };
struct ConversionFailedArgs {
  Word reason;  // Reason
  Word index;
};

inline constexpr tavro::ProcSlot<uint32_t(ROPE r, uint32_t base)> RopeToCard{6};
inline constexpr tavro::ProcSlot<int32_t(ROPE r, uint32_t base)> RopeToInt{7};
inline constexpr tavro::ProcSlot<float(ROPE r)> RopeToReal{8};
// The digits of c in the radix (upper-case letters above 9); showRadix TRUE adds "B" for
// radix 8, "H" for 16 and "r" and the radix in decimal for any other radix but 10.
inline constexpr tavro::ProcSlot<ROPE(uint32_t c, uint32_t base, bool showRadix)> CardToRope{23};
// r with the escapes of a quoted literal (IO.ReadQuoted reads it back): \" \\ \n \r \t for
// those characters, \ddd in octal for the other control characters; with quote TRUE inside
// double quotes.
inline constexpr tavro::ProcSlot<ROPE(ROPE r, bool quote)> QuoteRope{34};

}  // namespace Convert
