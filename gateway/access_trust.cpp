/*
 * Loads the results server's public key into the gateway state and decides, token by token,
 * whether the decoded access text may be trusted. LoadAccessKey leaves AccessKeyStatus in one of
 * three states, and TrustedAccessText acts on it: unchecked text when no key file is named, a
 * signature check when the key loaded, refusal when it did not.
 */
#include "gateway/access_trust.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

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
  // The file is closed whether or not the read succeeded.
  const bool read = fsys::ReadAll(fd, text, 256) == 0;
  ::close(fd);
  return read;
}

}  // namespace

void LoadAccessKey(TGatewayState& state) {
  // Reset first, so a later call whose file fails never keeps an earlier Loaded.
  state.AccessKeyStatus = AccessKeyStatus::NotConfigured;
  if (state.AccessKeyFile.empty()) {
    std::fprintf(stderr,
                 "%s: warning: no accesskeyfile is configured, so access levels are taken from "
                 "access tokens without checking them; name the results server's public key "
                 "file in %s\n",
                 state.ModuleFileName.c_str(), state.ConfigFileName.c_str());
    return;
  }
  std::string text;
  if (ReadKeyFile(state.AccessKeyFile, text) && access_data::ReadKeyText(text, state.AccessKey)) {
    state.AccessKeyStatus = AccessKeyStatus::Loaded;
    return;
  }
  // Both an unreadable file and text holding no key end here, refusing every token rather than
  // trusting levels unchecked.
  state.AccessKeyStatus = AccessKeyStatus::Unusable;
  std::fprintf(stderr,
               "%s: the access key file %s cannot be read or holds no key of 64 hexadecimal "
               "digits; no access level is trusted\n",
               state.ModuleFileName.c_str(), state.AccessKeyFile.c_str());
}

std::optional<std::string> TrustedAccessText(std::string_view token) {
  const TGatewayState& state = GatewayState();
  std::string text = DecodeText(token, GatewayKey());
  switch (state.AccessKeyStatus) {
    case AccessKeyStatus::NotConfigured:
      return text;
    case AccessKeyStatus::Loaded:
      // Checked against the current time, so any status but Valid, such as an expired or altered
      // token, gives nullopt.
      if (access_data::CheckAccessData(text, state.AccessKey, rtl::Now()).status ==
          access_data::Status::Valid)
        return text;
      return std::nullopt;
    case AccessKeyStatus::Unusable:
    // A status value not listed is refused like Unusable.
    default:
      return std::nullopt;
  }
}

}  // namespace gateway
