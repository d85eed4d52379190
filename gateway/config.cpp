/*
 * Turns the gateway's "name=value" configuration text into the settings of TGatewayState.
 * ConfigText splits the text into pairs once. ReadConfiguration then looks up each key without
 * regard to case and applies that key's rule: a default for an empty value, ReadWholeDecimal for
 * numbers, range checks for a few of them, and a first-letter test for flags. LoadConfiguration
 * finds the parent folder and reads the file, and only when the read succeeds does it apply the
 * settings, check the logon limits, load the access key and settle the registration folder.
 */
#include "gateway/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "common/KtStringManip.h"
#include "gateway/diagnostic_access.h"
#include "gateway/gateway_state.h"
#include "gateway/logon/access_trust.h"
#include "platform/fs/descriptor_io.h"
#include "platform/fs/folders.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/text.h"

namespace gateway {

namespace {

constexpr const char* kDefaultGoButton = "<input type=\"submit\" value=\">\" class=\"gobutton\">";
constexpr const char* kDefaultEnquiry = "RESULT,PROCDESC,SDATE,VDATE,CODE,NAME,GRAPH+IMAGE,DEPT";
constexpr const char* kDefaultPatList = "URCODE,NAME,DOB,ADDRESS";
constexpr const char* kDefaultDocList = "DOCCODE,NAME,PROVCODE,ADDRESS";
constexpr const char* kDefaultAltTableColour = "#FFFFFF";
constexpr std::int32_t kDefaultCommsMethod = 2;
constexpr std::int32_t kDefaultPasswordMin = 8;

// Blanks are not trimmed here, so a value of " " is kept while a key written with nothing after
// "=" takes the fallback.
std::string orDefault(std::string value, const char* fallback) {
  return value.empty() ? std::string(fallback) : value;
}

// A security-code constant: the value as a finite single-precision number (not 0 when
// `nonZero`); `fallback` when it is empty or does not read as one.
float securityConstant(const std::string& value, float fallback, bool nonZero) {
  double number = 0;
  // The range test comes before the cast, because converting a double beyond float's range is
  // undefined; "1e39" gives the fallback.
  if (value.empty() || !rtl::TryStrToFloat(value, number) || !std::isfinite(number) ||
      std::fabs(number) > std::numeric_limits<float>::max())
    return fallback;
  const float single = static_cast<float>(number);
  // "-0" compares equal to 0.0F too, so with `nonZero` it also gives the fallback.
  return nonZero && single == 0.0F ? fallback : single;
}

// First character of the lower-cased text is one of `letters` (no trimming).
bool startsWithAnyOf(std::string_view value, std::string_view letters) {
  // "Yes" and "true" pass for "ty", and "no" fails.
  return !value.empty() && letters.find(rtl::LowerCase(value.substr(0, 1))[0]) != letters.npos;
}

// " class=" + quote + value without its quotes + quote, or empty for an empty value.
std::string classAttribute(const std::string& value) {
  if (value.empty())
    return "";
  // Every double quote is stripped so the value cannot end the attribute early: `a"b` becomes `
  // class="ab"`.
  return " class=\"" + StripChars(value, "\"") + "\"";
}

// Splits at commas, trims each item and drops empty ones: "a, ,b," gives {"a","b"}.
std::vector<std::string> exemptUsers(const std::string& value) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    // When no comma is left, `comma - start` is huge, but substr clamps it, so the last item is
    // the rest of the text.
    std::string item = rtl::Trim(std::string_view(value).substr(start, comma - start));
    if (!item.empty())
      names.push_back(std::move(item));
    if (comma == std::string::npos)
      return names;
    start = comma + 1;
  }
}

// The whole file; false when it cannot be opened or read (a folder cannot be read either).
bool readWholeFile(const std::string& path, std::string& text) {
  // O_CLOEXEC keeps the descriptor out of any program this process later starts with exec.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // The descriptor is closed whether or not the read succeeded.
  const bool ok = fsys::ReadAll(fd, text) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

ConfigText::ConfigText(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos)
      end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    // Duplicate keys are all kept in file order, and Value returns the first of them.
    if (equals != std::string_view::npos)
      entries_.emplace_back(std::string(line.substr(0, equals)),
                            std::string(line.substr(equals + 1)));
    // CR LF is one line end; a lone CR or LF is one too.
    start = end + 1;
    // For "a=1\r\nb=2" the first line ends at 3, so start becomes 4 and then 5, skipping the LF.
    // "\n\r" counts as two line ends, and the empty line between them is ignored.
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
      ++start;
  }
}

// A linear search over the entries in file order, in which the first name that matches wins.
std::string ConfigText::Value(std::string_view key) const {
  for (const auto& [name, value] : entries_) {
    if (rtl::SameText(name, key))
      return value;
  }
  return "";
}

bool ReadWholeDecimal(std::string_view text, std::int32_t& value) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ')
    ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-'))
    negative = text[at++] == '-';
  // A text that is empty, or only blanks and a sign, has no digits and is refused. Trailing blanks
  // are refused too, which is why callers trim first.
  if (at == text.size())
    return false;
  std::int64_t number = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9')
      return false;
    number = number * 10 + (text[at] - '0');
    // One past the 32-bit maximum is allowed so that "-2147483648" reads. Stopping here also keeps
    // the 64-bit sum from overflowing.
    if (number > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
      return false;
  }
  if (negative)
    number = -number;
  // A positive 2147483648 passes the loop and is refused here.
  if (number > std::numeric_limits<std::int32_t>::max())
    return false;
  value = static_cast<std::int32_t>(number);
  return true;
}

namespace {

// A setting that is a whole number of 0 or more; `fallback` when it is absent or not one.
std::int32_t NonNegativeSetting(const ConfigText& config, std::string_view key,
                                std::int32_t fallback) {
  std::int32_t number = 0;
  // A negative number such as "-5" gives the fallback, just as text that does not read as a number
  // does.
  return ReadWholeDecimal(rtl::Trim(config.Value(key)), number) && number >= 0 ? number : fallback;
}

void ReadLogonLimits(const ConfigText& config, LogonLimits& limits) {
  // The fallbacks come from a default-constructed LogonLimits, so an absent key gets that default,
  // not the value read before.
  const LogonLimits defaults;
  limits.inFlight = NonNegativeSetting(config, "logonsinflight", defaults.inFlight);
  limits.queue = NonNegativeSetting(config, "logonqueue", defaults.queue);
  limits.perAddress = NonNegativeSetting(config, "logonsperaddress", defaults.perAddress);
  limits.waitMs = NonNegativeSetting(config, "logonwait", defaults.waitMs);
  limits.freeFailures = NonNegativeSetting(config, "logonfreefailures", defaults.freeFailures);
  limits.delayMs = NonNegativeSetting(config, "logondelay", defaults.delayMs);
  limits.delayMaxMs = NonNegativeSetting(config, "logondelaymax", defaults.delayMaxMs);
  limits.deviceInFlight =
      NonNegativeSetting(config, "devicelogonsinflight", defaults.deviceInFlight);
  limits.timeoutMs = NonNegativeSetting(config, "logontimeout", defaults.timeoutMs);
  limits.hostWorkers = NonNegativeSetting(config, "hostworkers", defaults.hostWorkers);
}

}  // namespace

std::vector<std::int32_t> ParsePortList(std::string_view value) {
  std::vector<std::int32_t> ports;
  std::string rest(value);
  // A do-while, so an empty value still yields one entry, 0. Following the header's rules, "80, x
  // ,443" gives {80,0,443}.
  do {
    std::int32_t port = 0;
    if (!ReadWholeDecimal(rtl::Trim(StrBefore(rest, ",")), port))
      port = 0;
    ports.push_back(port);
    rest = StrAfter(rest, ",");
  } while (!rest.empty());
  return ports;
}

void ReadConfiguration(std::string_view text, TGatewayState& state) {
  const ConfigText config(text);
  auto value = [&config](std::string_view key) { return config.Value(key); };

  state.Scripts = value("scripts");
  state.Protocol = value("protocol");
  state.WebServer = value("webserver");
  state.Templates = value("templates");
  state.CorvaneRoot = value("corvaneroot");
  state.GraphDefaults = value("graphdefaults");
  state.SecureUsers = value("secureusers");
  state.ListRowClass = classAttribute(value("listrowclass"));
  state.GoButtonInput = orDefault(value("GoButtonInput"), kDefaultGoButton);
  state.UnvalidatedImage = value("UnvalidatedImage");
  state.RowResultClass = classAttribute(value("rowresultclass"));
  state.ImageButtonData = value("imagebuttondata");
  // Either spelling of the key is accepted, and either one starting with "t" or "y" sets the flag.
  state.SecurityOverridden = startsWithAnyOf(value("securityoverriden"), "ty") ||
                             startsWithAnyOf(value("securityoverridden"), "ty");
  state.SecuritySeed = value("securityseed");
  std::int32_t start = 0;
  // Unlike most numeric settings here, any 32-bit number is taken, negatives included.
  state.SecurityCodeStart = ReadWholeDecimal(rtl::Trim(value("securitycodestart")), start)
                                ? start
                                : kDefaultSecurityCodeStart;
  state.SecurityCodeDivisor =
      securityConstant(value("securitycodedivisor"), kDefaultSecurityCodeDivisor, true);
  state.SecurityCodeScale =
      securityConstant(value("securitycodescale"), kDefaultSecurityCodeScale, false);
  std::int32_t tokenKey = 0;
  // A value outside 0 to 255, such as 256, takes the default instead of wrapping into the byte.
  state.TokenKey =
      ReadWholeDecimal(rtl::Trim(value("tokenkey")), tokenKey) && tokenKey >= 0 && tokenKey <= 255
          ? static_cast<std::uint8_t>(tokenKey)
          : kDefaultTokenKey;

  std::int32_t number = 0;
  state.CommsMethod =
      ReadWholeDecimal(rtl::Trim(value("commsmethod")), number) ? number : kDefaultCommsMethod;
  state.ComDirectory = value("comdirectory");
  const std::string passwordMin = value("passwordmin");
  if (!passwordMin.empty())
    state.PasswordMin = ReadWholeDecimal(passwordMin, number) ? number : kDefaultPasswordMin;

  state.PatEnquiry = orDefault(value("patenquiry"), kDefaultEnquiry);
  state.DocEnquiry = orDefault(value("docenquiry"), kDefaultEnquiry);
  state.PatList = orDefault(value("patlist"), kDefaultPatList);
  state.DocList = orDefault(value("doclist"), kDefaultDocList);
  state.AltTableColour = orDefault(value("alttablecolour"), kDefaultAltTableColour);
  state.ShowImages = startsWithAnyOf(value("showimages"), "y");
  state.ConfirmMesgIds = startsWithAnyOf(rtl::Trim(value("confirmmesgids")), "y");
  std::int32_t replyLimit = 0;
  // Zero and negative limits fall back to the default.
  state.ReplyLimit = ReadWholeDecimal(rtl::Trim(value("replylimit")), replyLimit) && replyLimit > 0
                         ? replyLimit
                         : kDefaultReplyLimit;
  state.CorvaneServer = value("corvaneserver");
  state.SecurityExemptUsers = exemptUsers(value("securityexemptusers"));
  state.LogFileName = orDefault(value("logfile"), kDefaultLogFileName);
  state.AccessKeyFile = value("accesskeyfile");
  state.DiagnosticAddresses = ParseDiagnosticAddresses(value("diagnosticaddresses"));
  ReadLogonLimits(config, state.LogonLimits);
  // Each time the configuration is read, MessageNumber restarts at 1 and PortIndex at 0.
  state.MessageNumber = 1;

  state.PortIndex = 0;
  state.CorvanePorts = ParsePortList(value("corvaneports"));
  // PortCount is at least 1, because ParsePortList always returns an entry.
  state.PortCount = static_cast<std::int32_t>(state.CorvanePorts.size());
}

void LoadConfiguration(TGatewayState& state) {
  // The parent folder: everything up to the "/" in front of the folder's final "/".
  const std::string& dir = state.ModuleDir;
  // The search starts before the final "/": "/opt/gw/lib/" finds the "/" at 7 and gives
  // "/opt/gw/". A ModuleDir of "/" or one with no earlier "/" gives "".
  const std::size_t last =
      dir.size() > 1 ? dir.find_last_of('/', dir.size() - 2) : std::string::npos;
  state.ModuleParentDir = last == std::string::npos ? "" : dir.substr(0, last + 1);

  std::string text;
  // On a failed read, only these four fields change, and the logon-limit check, key load and
  // folder default are all skipped.
  if (!readWholeFile(state.ModuleDir + state.ConfigFileName, text)) {
    state.Scripts = kFailedToLoad;
    state.Protocol = kFailedToLoad;
    state.WebServer = kFailedToLoad;
    state.Templates = kFailedToLoad;
    return;
  }
  ReadConfiguration(text, state);
  state.LogonSettingsProblem = LogonLimitsProblem(state.LogonLimits);
  if (!state.LogonSettingsProblem.empty())
    std::fprintf(stderr,
                 "%s: error: the logon settings in %s are refused and every logon is "
                 "answered busy until they are mended: %s\n",
                 state.ModuleFileName.c_str(), state.ConfigFileName.c_str(),
                 state.LogonSettingsProblem.c_str());
  // Runs only after ReadConfiguration has set AccessKeyFile.
  LoadAccessKey(state);
  if (state.SecureUsers.empty()) {
    // The default is set only when no "secureusers" value was given, and only in that case is the
    // folder created.
    state.SecureUsers = kDefaultSecureUsers;
    // A folder that cannot be made shows itself when a registration is written.
    if (!fsys::DirectoryExists(state.SecureUsers))
      fsys::ForceDirectories(state.SecureUsers);
  }
}

}  // namespace gateway
