// Small text helpers that cut, count, strip and replace 8-bit texts. Texts may hold any byte,
// NUL included; comparisons are byte for byte and case-sensitive, a search takes the first
// match from the left, and field numbers count from 1. All are pure and raise nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The part of S in front of the first D; all of S when D does not occur or is empty.
std::string StrBefore(std::string_view S, std::string_view D);

// The part of S behind the first D; empty when D does not occur or is empty.
std::string StrAfter(std::string_view S, std::string_view D);

// Number of non-overlapping occurrences of Sub in S, counted from the left; 0 for an empty Sub.
int StrCount(std::string_view S, std::string_view Sub);

// S without every byte that occurs anywhere in Chars; the kept bytes stay in order.
std::string StripChars(std::string_view S, std::string_view Chars);

// StrBefore(StrAfter(S, L), R): empty when L is missing, the whole rest behind L when R is
// missing behind it.
std::string StrBetween(std::string_view S, std::string_view L, std::string_view R);

// S with every occurrence of Old replaced by New, left to right and non-overlapping; what was
// inserted is never searched again. An empty Old leaves S unchanged.
std::string StrReplaceAll(std::string_view S, std::string_view Old, std::string_view New);

// The N-th field of S split at C (fields from 1; every C opens a field). Empty when C is the
// byte 0, S is empty, N < 1 or S has fewer than N fields.
std::string StrField(std::string_view S, char C, std::int32_t N);
