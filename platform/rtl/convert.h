// Number conversions with the platform's rules: which texts an integer or real conversion
// accepts, the messages it raises, and how reals are written.
#pragma once

#include <cstdint>
#include <string>

namespace rtl {

// Accepts leading blanks, an optional sign, decimal digits, or a hex prefix ($, x, X, 0x, 0X)
// without a sign; nothing may follow. Raises EConvertError "'S' is not a valid integer value".
int StrToInt(const std::string& text);
bool TryStrToInt(const std::string& text, int& value);
int StrToIntDef(const std::string& text, int fallback);
std::int64_t StrToInt64(const std::string& text);
std::string IntToStr(std::int64_t value);

// Blanks around, optional sign, digits with the locale decimal separator, optional exponent.
// Raises EConvertError "'S' is not a valid floating point value".
double StrToFloat(const std::string& text);
bool TryStrToFloat(const std::string& text, double& value);

enum class FloatFormat { General, Exponent, Fixed, Number, Currency };

// Decimal digits rounded half away from zero, as the platform does.
std::string FloatToStrF(long double value, FloatFormat format, int precision, int digits);
// General form with 15 significant digits.
std::string FloatToStr(long double value);
// Pattern form: 0 # . , E+ E- 'literal' and up to three ; sections.
std::string FormatFloat(const std::string& pattern, long double value);

}  // namespace rtl
