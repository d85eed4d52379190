// Text routines with the platform's rules. Texts are 8-bit byte strings; positions count
// from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

// Remove every byte <= 32 (blanks and all control characters) from the ends.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// Change only a-z / A-Z.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// ASCII case-insensitive comparison: <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// 1-based index of the first occurrence; 0 when absent or when sub is empty.
std::size_t Pos(std::string_view sub, std::string_view text);
// Index < 1 is taken as 1 without shortening count; index past the end or count < 1 gives "".
std::string Copy(std::string_view text, std::int64_t index, std::int64_t count);

// Lines as a string list reads them: CR LF, lone CR or lone LF end a line; a final break adds no
// empty line; a NUL byte ends the text.
std::vector<std::string> SplitLines(std::string_view text);
// CR LF after every line.
std::string JoinLines(const std::vector<std::string>& lines);

// The platform's pseudo-random generator: seed = seed * 134775813 + 1, result in 0 .. range-1.
// Process-wide state behind a lock.
int Random(int range);
void SetRandSeed(std::uint32_t seed);
void Randomize();

}  // namespace rtl
