/*
 * Decodes the access token with the gateway key, takes its days-left field and reports expiry when
 * that field is a whole number of 0 or less.
 */
#include "gateway/logon/password_expiry.h"

#include "common/KtStringManip.h"
#include "common/corvaneencrypt.h"
#include "platform/rtl/convert.h"

namespace gateway {

namespace {

constexpr std::int32_t kDaysLeftField = 6;

}  // namespace

bool PasswordExpired(const std::string& accessToken) {
  int days = 0;
  // A field that fails to convert leaves the answer false.
  return rtl::TryStrToInt(StrField(DecodeText(accessToken, GatewayKey()), '|', kDaysLeftField),
                          days) &&
         days <= 0;
}

}  // namespace gateway
