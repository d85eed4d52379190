// Which access tokens the gateway trusts for their access levels. The results server signs the
// access data it hands out at logon; with its public key configured ("accesskeyfile"), the
// levels of a token count only when its signature verifies and its validity has not ended, so
// that a token whose levels were changed (the scrambler's key is no secret) opens nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct TGatewayState;

namespace gateway {

// The set-up's step for the key: reads the public key file named by AccessKeyFile into
// AccessKey and sets AccessKeyStatus. No file named, or one that cannot be read or holds no key,
// is reported once on the web server's error output.
void LoadAccessKey(TGatewayState& state);

// The access text of a scrambled token when its access levels may be trusted: always without a
// configured key, only for access data whose signature verifies and whose validity (read from
// the process clock) has not ended with one, never while the key file cannot be read. A key
// file that could not be read is tried again, at most once a second of the process clock, so
// that a gateway started before the results server wrote its key trusts levels once it has.
std::optional<std::string> TrustedAccessText(std::string_view token);

}  // namespace gateway
