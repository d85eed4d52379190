// Judges arbitrary texts as session stamps, and checks that a stamp made at a time drawn from
// the input is valid at that time and fifteen minutes later, and expired one millisecond after
// the second of its expiry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "messages/talvenorchatunit.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"

using namespace talvenorchat;

namespace {

void judgeText(std::string_view text) {
  const rtl::TDateTime now = rtl::EncodeDate(2025, 6, 15) + rtl::EncodeTime(12, 0, 0, 0);
  const StampVerdict verdict = CheckSessionStamp(text, now);
  const bool dated = verdict.status == StampStatus::Valid || verdict.status == StampStatus::Expired;
  if (dated != (verdict.shownExpiry.size() == 17)) {
    std::abort();
  }
}

void roundTrip(std::uint64_t seed) {
  // A time between 2000-01-01 and 2099-12-30 to the millisecond, so that the year of the
  // century reads back as the same year.
  const std::int64_t first = 36526;  // 2000-01-01
  const std::int64_t days = 36523;
  const std::int64_t ms = static_cast<std::int64_t>(seed % (days * 86400000ULL));
  const rtl::TDateTime made = static_cast<double>(first) + ms / rtl::kMillisecondsPerDay;
  rtl::setClock([made] { return made; });
  const std::string stamp = NewMessageID();
  rtl::setClock({});
  const std::int64_t msOfSecond = ms % 1000;
  const double lastValidMs = 15 * 60000.0 - static_cast<double>(msOfSecond);
  if (CheckSessionStamp(stamp, made).status != StampStatus::Valid ||
      CheckSessionStamp(stamp, made + lastValidMs / rtl::kMillisecondsPerDay).status !=
          StampStatus::Valid ||
      CheckSessionStamp(stamp, made + (lastValidMs + 1) / rtl::kMillisecondsPerDay).status !=
          StampStatus::Expired) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  judgeText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (size >= sizeof(std::uint64_t)) {
    std::uint64_t seed = 0;
    std::memcpy(&seed, data, sizeof seed);
    roundTrip(seed);
  }
  return 0;
}
