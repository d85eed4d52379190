// The pass-by-pass reader of the chart request text, its key table and the series rules.
#include "chart/chart_request.h"

#include <algorithm>
#include <optional>

#include "platform/rtl/convert.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"

namespace plotserve {
namespace {

// The text cutting of the string helpers (StrBefore, StrAfter, StrBetween), on views into the
// request text so that reading a long text stays linear.
std::string_view Before(std::string_view text, char separator) {
  const std::size_t at = text.find(separator);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

std::string_view After(std::string_view text, char separator) {
  const std::size_t at = text.find(separator);
  return at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
}

std::string_view Between(std::string_view text, char left, char right) {
  const std::size_t at = text.find(left);
  return at == std::string_view::npos ? std::string_view{} : Before(text.substr(at + 1), right);
}

// Value forms.

std::optional<int> ReadInteger(std::string_view value) {
  int result = 0;
  if (rtl::TryStrToInt(std::string(value), result)) {
    return result;
  }
  return std::nullopt;
}

std::optional<double> ReadReal(std::string_view value) {
  double result = 0;
  if (rtl::TryStrToFloat(std::string(value), result)) {
    return result;
  }
  return std::nullopt;
}

// A real, or else a date with an optional time in the locale's formats, "-" read as "/".
std::optional<double> ReadRealOrDate(std::string_view value) {
  if (const auto real = ReadReal(value)) {
    return real;
  }
  std::string text(value);
  std::replace(text.begin(), text.end(), '-', '/');
  rtl::TDateTime date = 0;
  if (rtl::TryStrToDateTime(rtl::Trim(text), date)) {
    return date;
  }
  return std::nullopt;
}

// Off when the value holds the letter n in either case ("no", but also "on"); on otherwise.
bool ReadOnOff(std::string_view value) {
  return rtl::LowerCase(value).find('n') == std::string::npos;
}

template <class Target>
void SetIfRead(Target& target, const std::optional<double>& value) {
  if (value) {
    target = *value;
  }
}

// "xformat" / "yformat": 1 general ... 5 currency; 6 turns date labels on and keeps the format.
void ApplyFormat(T_axis& axis, std::string_view value) {
  const auto number = ReadInteger(value);
  if (!number) {
    return;
  }
  switch (*number) {
    case 1:
      axis.NumFormat = rtl::FloatFormat::General;
      break;
    case 2:
      axis.NumFormat = rtl::FloatFormat::Exponent;
      break;
    case 3:
      axis.NumFormat = rtl::FloatFormat::Fixed;
      break;
    case 4:
      axis.NumFormat = rtl::FloatFormat::Number;
      break;
    case 5:
      axis.NumFormat = rtl::FloatFormat::Currency;
      break;
    case 6:
      axis.IsDate = true;
      break;
    default:
      break;
  }
}

// The keys that belong to one axis, after their first letter ("x" or "y").
bool ApplyAxisKey(T_axis& axis, std::string_view key, std::string_view value,
                  std::string_view titleLogPrefix, const ChartLog& log) {
  if (key == "title") {
    axis.Title = std::string(value);
    log(std::string(titleLogPrefix) + axis.Title);
  } else if (key == "tcol") {
    axis.TextColor = NameToColor(value);
  } else if (key == "gcol") {
    axis.GridColor = NameToColor(value);
  } else if (key == "gcount") {
    if (const auto count = ReadInteger(value)) {
      axis.GridCount = *count;
    }
  } else if (key == "min") {
    SetIfRead(axis.Min, ReadRealOrDate(value));
  } else if (key == "max") {
    SetIfRead(axis.Max, ReadRealOrDate(value));
  } else if (key == "isdate") {
    axis.IsDate = ReadOnOff(value);
  } else if (key == "dec") {
    if (const auto digits = ReadInteger(value)) {
      axis.Digits = *digits;
    }
  } else if (key == "format") {
    ApplyFormat(axis, value);
  } else {
    return false;
  }
  return true;
}

// "data": pairs x "," y separated by ";". Each pair keeps its position in the list; a pair that
// cannot be read leaves its place as it was ((0, 0) when the list grows past it), and the list
// ends at the last pair that was read.
void ApplyPoints(T_Series& series, std::string_view value) {
  std::string text(value);
  text += ';';
  std::string_view rest = text;
  std::size_t position = 0;
  while (!rest.empty() && position < static_cast<std::size_t>(kMaxPointsPerSeries)) {
    ++position;
    // A pair whose ";" comes before any "," has an x that runs into the next pairs and is no
    // number; it fails without that "," being looked for, so that reading stays linear.
    const std::size_t comma = rest.find_first_of(",;");
    const bool hasComma = comma != std::string_view::npos && rest[comma] == ',';
    const auto x = hasComma ? ReadReal(rest.substr(0, comma)) : std::nullopt;
    const auto y = x ? ReadReal(Before(rest.substr(comma + 1), ';')) : std::nullopt;
    if (x && y) {
      series.Points.resize(position);
      series.Points[position - 1] = T_DataPoint{*x, *y};
    }
    rest = After(rest, ';');
  }
}

void ApplySeriesAttribute(T_Series& series, std::string_view attribute, std::string_view value) {
  if (attribute == "name") {
    series.Name = std::string(value);
  } else if (attribute == "lcol") {
    series.LineColor = NameToColor(value);
    series.DotColor = series.LineColor;
  } else if (attribute == "dcol") {
    series.DotColor = NameToColor(value);
  } else if (attribute == "cval") {
    SetIfRead(series.ConstValue, ReadReal(value));
  } else if (attribute == "showdot") {
    series.ShowDots = ReadOnOff(value);
  } else if (attribute == "lthkn") {
    if (const auto width = ReadInteger(value)) {
      series.LineWidth = static_cast<std::uint8_t>(*width & 0xFF);
    }
  } else if (attribute == "dsize") {
    if (const auto size = ReadInteger(value)) {
      series.DotSize = static_cast<std::uint8_t>(*size & 0xFF);
    }
  } else if (attribute == "data") {
    ApplyPoints(series, value);
  }
}

// A key "s" N "." attribute applies to series N (from 1) when that series exists.
void ApplySeriesKey(Tgraphmodule& chart, std::string_view key, std::string_view value) {
  const auto number = ReadInteger(Between(key, 's', '.'));
  if (!number || *number < 1 || static_cast<std::size_t>(*number) > chart.Series.size()) {
    return;
  }
  ApplySeriesAttribute(chart.Series[static_cast<std::size_t>(*number - 1)], After(key, '.'), value);
}

void ApplyKey(Tgraphmodule& chart, std::string_view key, std::string_view value,
              std::string& imageFile, const ChartLog& log) {
  if (key == "gsize") {
    const auto width = ReadInteger(Before(value, ','));
    if (width) {
      chart.Bitmap.SetWidth(*width);
      if (const auto height = ReadInteger(After(value, ','))) {
        chart.Bitmap.SetHeight(*height);
      }
    }
  } else if (key == "imfile") {
    imageFile = std::string(value);
  } else if (key == "gtitle") {
    chart.Title = std::string(value);
    log("Graph Title: " + chart.Title);
  } else if (key == "tcol") {
    chart.TitleColor = NameToColor(value);
  } else if (key == "bcol") {
    chart.BackColor = NameToColor(value);
  } else if (key == "gcol") {
    chart.GraphColor = NameToColor(value);
  } else if (key == "gridcol") {
    chart.GridColor = NameToColor(value);
  } else if (key == "font") {
    chart.FontName = std::string(value);
  } else if (key == "gridshow") {
    chart.ShowGrid = ReadOnOff(value);
  } else if (key == "counts") {
    const auto count = ReadInteger(value);
    if (count && *count >= 0 && *count <= kMaxSeries) {
      chart.Series.assign(static_cast<std::size_t>(*count), T_Series{});
    }
  } else if (!key.empty() && key.front() == 'x') {
    ApplyAxisKey(chart.XAxis, key.substr(1), value, "xTitle: ", log);
  } else if (!key.empty() && key.front() == 'y') {
    ApplyAxisKey(chart.YAxis, key.substr(1), value, "yTitle: ", log);
  }
  if (!key.empty() && key.front() == 's') {
    ApplySeriesKey(chart, key, value);
  }
}

}  // namespace

void ReadChartRequest(std::string_view text, Tgraphmodule& chart, std::string& imageFile,
                      const ChartLog& log) {
  std::string_view rest = text;
  do {
    // The key runs to the first "=", the value from there to the next "&"; the next pass
    // begins behind the first "&", so a pair without "=" costs one pass that matches nothing.
    // A last pair without any "=" is ignored. A key that would run over an "&" to a later
    // "=" matches no key name, so the pass ends at the first "&" without looking further:
    // a long run of pairs without "=" is read in one sweep.
    const std::size_t equals = rest.find_first_of("=&");
    if (equals != std::string_view::npos && rest[equals] == '=') {
      const std::string key = rtl::LowerCase(rest.substr(0, equals));
      ApplyKey(chart, key, Before(rest.substr(equals + 1), '&'), imageFile, log);
    }
    rest = After(rest, '&');
  } while (!rest.empty());
}

}  // namespace plotserve
