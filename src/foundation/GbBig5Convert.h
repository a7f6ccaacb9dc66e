// Code tables between the GB2312 and Big5 character sets (simplified and
// traditional forms of the same character) and the in-place routines that
// rewrite a byte string through them. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kGbToBig5TableSize = 8178;   // 87 rows x 94 columns
inline constexpr size_t kBig5ToGbTableSize = 14758;  // 94 rows x 157 columns
// A cell holding two spaces: the code has no counterpart in the other set.
inline constexpr uint16_t kNoCounterpartCode = 0x2020;
// Longest input the routines rewrite (their work buffer holds one NUL more).
inline constexpr size_t kConvertMaxInput = 1023;

// Index: (lead - 0xA1) * 94 + (trail - 0xA1); the cell is the Big5 code.
extern const uint16_t GbToBig5Table[kGbToBig5TableSize];
// Index: (lead - 0xA1) * 157 + (trail - 0x40) for trails 0x40..0x7E and
// (lead - 0xA1) * 157 + 63 + (trail - 0xA1) for trails 0xA1..0xFE.
extern const uint16_t Big5ToGbTable[kBig5ToGbTableSize];

// Rewrite the NUL-terminated string in place, pair by pair, into the other
// code set; bytes outside the tables' ranges are kept. The result is as long
// as the input. A string longer than kConvertMaxInput bytes is refused: it is
// left untouched and the answer is null.
char* ConvertGbToBig5(char* text);
char* ConvertBig5ToGb(char* text);
