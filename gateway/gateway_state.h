// GatewayState: the process-wide state of the results gateway. Set up once per process by the
// first web-module instance (EnsureGatewaySetUp); afterwards the settings are only read, apart
// from DebugLevel (set by "/setlog"), WebServer and Scripts (completed by the first logon),
// which are replaced atomically, and the counters, locks and error list that their own units
// guard.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gateway/atomic_text.h"
#include "gateway/logon/device_cookie.h"
#include "gateway/logon/logon_admission.h"
#include "platform/rtl/wait_point.h"

class TServiceinfo;

namespace gateway {

// The diagnostic log file when the configuration names none.
inline constexpr const char* kDefaultLogFileName = "/tmp/corvane.log.htm";
// The registration folder when the configuration names none; created at set-up when missing.
inline constexpr const char* kDefaultSecureUsers = "/var/lib/corvane/register";
// The start text of the error list, until the first entry replaces it.
inline constexpr const char* kNoServerErrors = "<p>No server errors.</p>";
// What the path-like settings read when the configuration file cannot be read.
inline constexpr const char* kFailedToLoad = "failed to load";
// Number of work slots, numbered 1 to kMaxUsers.
inline constexpr int kMaxUsers = 300;
// The built-in key of the security codes (start of the weighted sum, its divisor and the scale
// of the quotient); the configuration keys "securitycodestart", "securitycodedivisor" and
// "securitycodescale" replace them. The administrator's acknowledgement tool uses the same.
inline constexpr std::int32_t kDefaultSecurityCodeStart = 965;
inline constexpr float kDefaultSecurityCodeDivisor = 7.0F;
inline constexpr float kDefaultSecurityCodeScale = 1000.0F;
// The built-in key byte of the access-token scrambler; the configuration key "tokenkey" (a whole
// number from 0 to 255) replaces it. Tokens made under one key do not decode under another.
inline constexpr std::uint8_t kDefaultTokenKey = 0x5A;
// The most a reply of the results server may hold when the configuration key "replylimit" does
// not say otherwise: far above the largest reply it gives (a report or a full list page is a
// few tens of KiB), and small enough that a peer that never ends its reply cannot fill the
// web server's memory.
inline constexpr std::int32_t kDefaultReplyLimit = 4 * 1024 * 1024;

// Whether the access levels of a token are checked: no public key configured (levels are taken
// as the token reads), a key read from the file, or a key file named that could not be read
// (no level is trusted).
enum class AccessKeyStatus { NotConfigured, Loaded, Unusable };

}  // namespace gateway

struct TGatewayState {
  TGatewayState();
  ~TGatewayState();
  TGatewayState(const TGatewayState&) = delete;
  TGatewayState& operator=(const TGatewayState&) = delete;

  // ---- Module paths (folders end with "/") ----
  std::string ModuleDir;
  std::string ModuleParentDir;
  std::string ModuleFileName;
  std::string ConfigFileName;

  // ---- Settings of the configuration file ----
  gateway::AtomicText Scripts;  // completed by the first logon when "." or empty
  std::string Protocol;
  gateway::AtomicText WebServer;  // completed by the first logon when "."
  std::string Templates;
  std::string CorvaneRoot;
  std::string CorvaneServer;
  std::vector<std::int32_t> CorvanePorts;
  std::int32_t PortCount = 0;
  std::atomic<std::int32_t> PortIndex{0};
  std::atomic<std::int32_t> MessageNumber{0};
  std::int32_t CommsMethod = 0;
  std::string ComDirectory;
  bool ConfirmMesgIds = false;
  // Bytes a reply may hold before the exchange gives it up (key "replylimit").
  std::int32_t ReplyLimit = gateway::kDefaultReplyLimit;
  std::int32_t PasswordMin = 0;
  bool SecurityOverridden = false;
  std::vector<std::string> SecurityExemptUsers;
  std::string SecuritySeed;
  std::int32_t SecurityCodeStart = gateway::kDefaultSecurityCodeStart;
  float SecurityCodeDivisor = gateway::kDefaultSecurityCodeDivisor;
  float SecurityCodeScale = gateway::kDefaultSecurityCodeScale;
  std::uint8_t TokenKey = gateway::kDefaultTokenKey;
  // The results server's public key file (key "accesskeyfile") and the key read from it,
  // against which the access data's signature is checked. A key file that could not be read at
  // set-up is tried again (under AccessKeyMutex, at most once a second after AccessKeyTriedAt)
  // until it loads; AccessKey is written once, before the status turns Loaded.
  std::string AccessKeyFile;
  std::atomic<gateway::AccessKeyStatus> AccessKeyStatus{gateway::AccessKeyStatus::NotConfigured};
  std::array<unsigned char, 32> AccessKey{};
  std::mutex AccessKeyMutex;
  double AccessKeyTriedAt = 0;
  std::string SecureUsers;
  std::string GraphDefaults;
  std::string ListRowClass;
  std::string RowResultClass;
  std::string GoButtonInput;
  std::string AltTableColour;
  std::string PatList;
  std::string DocList;
  std::string PatEnquiry;
  std::string DocEnquiry;
  bool ShowImages = false;
  std::string ImageButtonData;
  std::string UnvalidatedImage;
  // The diagnostic log file (key "logfile").
  std::string LogFileName = gateway::kDefaultLogFileName;
  // Remote addresses that may use the diagnostic pages (key "diagnosticaddresses").
  std::vector<std::string> DiagnosticAddresses = {"127.0.0.1", "::1"};
  // The bounds of logons at the results server and the delay after refused logons (keys
  // "logonsinflight", "logonqueue", "logonsperaddress", "logonwait", "logonfreefailures",
  // "logondelay", "logondelaymax", "devicelogonsinflight", "logontimeout", "hostworkers").
  gateway::LogonLimits LogonLimits;
  // Why the logon settings were refused at set-up (they would let logons hold every worker of
  // the web server); while it is not empty every logon is answered with the busy text.
  std::string LogonSettingsProblem;

  // ---- Logons under way and the failures of recent ones ----
  gateway::LogonGate LogonGate;
  // The signer of the device cookies handed out at successful logons.
  gateway::DeviceCookies DeviceCookies;
  // True from a logon that the results server answered "busy" until one it answered otherwise,
  // so that an episode is logged once.
  std::atomic<bool> ResultsServerBusy{false};

  // ---- Work slots and the user lock ----
  // Users[1] .. Users[300]; Users[0] is unused so that slot numbers index directly.
  std::vector<std::unique_ptr<TServiceinfo>> Users;
  std::atomic<std::int32_t> UserLock{0};
  std::atomic<std::int32_t> NextUser{0};
  std::mutex UserMutex;
  // Where takers of the user lock wait for it to be freed.
  rtl::TWaitPoint UserLockFreed;

  // ---- Diagnostic log ----
  std::atomic<std::int32_t> DebugLevel{0};
  gateway::AtomicText ServerErrors;
  std::atomic<std::int32_t> LogLock{0};
  std::atomic<std::int32_t> LogTicket{0};
  // Where takers of the log lock wait for it to be freed.
  rtl::TWaitPoint LogLockFreed;

  // ---- Set-up guard ----
  std::mutex SetUpMutex;
  std::atomic<bool> IsSetUp{false};
  // How many times the set-up ran (once per process; tests read it).
  std::atomic<int> SetUpRuns{0};

  // Slot number n (1 to 300).
  TServiceinfo& User(int n) { return *Users[static_cast<std::size_t>(n)]; }
};

// The state of this process.
TGatewayState& GatewayState();

namespace gateway {

// Runs the set-up of `state` once: the first call does it (module paths from `modulePath`, the
// scrambler's table, 300 slots, locks, debug level, error list, configuration), concurrent
// calls wait until it is done, and later calls return at once.
void EnsureGatewaySetUp(TGatewayState& state, const std::string& modulePath);

// The module paths of a library file: its folder (with "/"), the parent of that folder, its
// file name and the configuration file's name (file name less its extension + ".dat").
void SetModulePaths(TGatewayState& state, const std::string& modulePath);

// Replaces the process state by a new one that is not set up, for tests; answers the old one.
// Only while no request runs.
std::unique_ptr<TGatewayState> ReplaceGatewayStateForTests(std::unique_ptr<TGatewayState> state);

}  // namespace gateway
