#include "gateway/logon/access_trust.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <mutex>

#include "common/corvaneencrypt.h"
#include "gateway/gateway_state.h"
#include "messages/access_data.h"
#include "platform/fs/descriptor_io.h"
#include "platform/rtl/clock.h"

namespace gateway {

namespace {

// The start of the key file; a key is 64 hexadecimal digits, so a little more is plenty.
bool ReadKeyFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool read = fsys::ReadAll(fd, text, 256) == 0;
  ::close(fd);
  return read;
}

// The least time between two attempts to read a key file that could not be read: one second.
constexpr double kRetryDays = 1.0 / 86400.0;

// One attempt to read the key file into the state; true when it held a key.
bool ReadAccessKey(TGatewayState& state) {
  std::string text;
  std::array<unsigned char, 32> key{};
  if (!ReadKeyFile(state.AccessKeyFile, text) || !access_data::ReadKeyText(text, key))
    return false;
  state.AccessKey = key;
  state.AccessKeyStatus.store(AccessKeyStatus::Loaded, std::memory_order_release);
  return true;
}

// The key's status, after another attempt to read an unusable key file when the last attempt
// is a second or more ago. One request at a time reads the file; the others go on with the
// status as it stands.
AccessKeyStatus CurrentKeyStatus(TGatewayState& state) {
  const AccessKeyStatus status = state.AccessKeyStatus.load(std::memory_order_acquire);
  if (status != AccessKeyStatus::Unusable)
    return status;
  const std::unique_lock lock(state.AccessKeyMutex, std::try_to_lock);
  if (!lock.owns_lock() ||
      state.AccessKeyStatus.load(std::memory_order_acquire) != AccessKeyStatus::Unusable)
    return state.AccessKeyStatus.load(std::memory_order_acquire);
  const rtl::TDateTime now = rtl::Now();
  if (now < state.AccessKeyTriedAt + kRetryDays && now >= state.AccessKeyTriedAt)
    return AccessKeyStatus::Unusable;
  state.AccessKeyTriedAt = now;
  if (!ReadAccessKey(state))
    return AccessKeyStatus::Unusable;
  std::fprintf(stderr, "%s: the access key file %s has been read; access levels are checked\n",
               state.ModuleFileName.c_str(), state.AccessKeyFile.c_str());
  return AccessKeyStatus::Loaded;
}

}  // namespace

void LoadAccessKey(TGatewayState& state) {
  state.AccessKeyStatus = AccessKeyStatus::NotConfigured;
  if (state.AccessKeyFile.empty()) {
    std::fprintf(stderr,
                 "%s: warning: no accesskeyfile is configured, so access levels are taken from "
                 "access tokens without checking them; name the results server's public key "
                 "file in %s\n",
                 state.ModuleFileName.c_str(), state.ConfigFileName.c_str());
    return;
  }
  const std::lock_guard lock(state.AccessKeyMutex);
  state.AccessKeyTriedAt = rtl::Now();
  if (ReadAccessKey(state))
    return;
  state.AccessKeyStatus = AccessKeyStatus::Unusable;
  std::fprintf(stderr,
               "%s: the access key file %s cannot be read or holds no key of 64 hexadecimal "
               "digits; no access level is trusted until it can be read (tried again at most "
               "once a second)\n",
               state.ModuleFileName.c_str(), state.AccessKeyFile.c_str());
}

std::optional<std::string> TrustedAccessText(std::string_view token) {
  TGatewayState& state = GatewayState();
  std::string text = DecodeText(token, GatewayKey());
  switch (CurrentKeyStatus(state)) {
    case AccessKeyStatus::NotConfigured:
      return text;
    case AccessKeyStatus::Loaded:
      if (access_data::CheckAccessData(text, state.AccessKey, rtl::Now()).status ==
          access_data::Status::Valid)
        return text;
      return std::nullopt;
    case AccessKeyStatus::Unusable:
    default:
      return std::nullopt;
  }
}

}  // namespace gateway
