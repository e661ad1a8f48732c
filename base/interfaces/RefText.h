// RefText: mutable text buffers (TEXT) and the scratch texts borrowed from the standard
// pools. Operations that may need more room return the text to continue with:
// to := RefText::AppendChar(r, to, c).
#pragma once

#include "base/interfaces/Rope.h"

namespace RefText {

inline constexpr tavro::Interface kInterface{"RefText", 26};

// TEXT: RECORD [length: [0..32767], text: PACKED SEQUENCE maxLength: [0..32767] OF CHAR];
// every TEXT object carries kTextRecType. kRefTextType (REF TEXT) keys the literal creator.
inline constexpr std::array<uint8_t, 43> kRefTextBytes{
    0x8E, 0xB0,                                                  // REF RECORD
    0x07, 0x06, 'l', 'e', 'n', 'g', 't', 'h', 0x88, 0xA1, 0x00, 0x80, 0x7F, 0xFF,
    0x05, 0x04, 't', 'e', 'x', 't', 0xAC, 0x86,                  // PACKED SEQUENCE
    0x0A, 0x09, 'm', 'a', 'x', 'L', 'e', 'n', 'g', 't', 'h', 0x88, 0xA1, 0x00, 0x80, 0x7F,
    0xFF, 0xA3,                                                  // OF CHAR
    0xB1};
inline constexpr tavro::TypeStringLit<43> kRefTextType(kRefTextBytes);
inline constexpr tavro::TypeStringLit<42> kTextRecType([] {
  std::array<uint8_t, 42> b{};
  for (size_t i = 0; i < b.size(); i++) b[i] = kRefTextBytes[i + 1];
  return b;
}());

inline constexpr tavro::ProcSlot<TEXT(int32_t nChars)> New{0};
inline constexpr tavro::ErrorSlot ScratchMisuse{1};  // one argument word, always 0
inline constexpr tavro::ProcSlot<TEXT(int32_t nChars)> ObtainScratch{2};
inline constexpr tavro::ProcSlot<void(TEXT t)> ReleaseScratch{3};
inline constexpr tavro::ProcSlot<TEXT(TEXT to, ROPE from, int32_t start, int32_t len)> Append{4};
inline constexpr tavro::ProcSlot<TEXT(TEXT to, ROPE from, int32_t start, int32_t len)>
    AppendRope{6};
inline constexpr tavro::ProcSlot<TEXT(TEXT to, CHAR c)> AppendChar{7};
inline constexpr tavro::ProcSlot<TEXT(TEXT to, int32_t nChars)> ReserveChars{9};

}  // namespace RefText
