/*
 * Keeps the gateway's one process-wide state and prepares it once. GatewayState returns the object
 * owned by a function-local static, and tests can swap another object in. EnsureGatewaySetUp fills
 * the state on first use with the module's paths, the work slots and the configuration.
 */
#include "common/corvaneencrypt.h"
#include "gateway/config.h"
#include "gateway/gateway_state.h"
#include "gateway/slots.h"

namespace {

std::unique_ptr<TGatewayState>& processState() {
  static std::unique_ptr<TGatewayState> state = std::make_unique<TGatewayState>();
  return state;
}

}  // namespace

TGatewayState::TGatewayState() = default;
TGatewayState::~TGatewayState() = default;

TGatewayState& GatewayState() {
  return *processState();
}

namespace gateway {

// Hands back the state it displaced so that a test can put it back. References taken earlier from
// GatewayState keep naming the displaced object.
std::unique_ptr<TGatewayState> ReplaceGatewayStateForTests(std::unique_ptr<TGatewayState> state) {
  processState().swap(state);
  return state;
}

// For "/opt/gw/corvane.so" this gives ModuleDir "/opt/gw/", ModuleFileName "corvane.so" and
// ConfigFileName "corvane.dat".
void SetModulePaths(TGatewayState& state, const std::string& modulePath) {
  const std::size_t slash = modulePath.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : modulePath.substr(0, slash + 1);
  if (dir.empty() || dir.back() != '/')
    dir += '/';
  // A long-path prefix some loaders report names the same folder.
  if (dir.rfind("\\\\?\\", 0) == 0)
    dir.erase(0, 4);
  state.ModuleDir = dir;
  state.ModuleFileName = slash == std::string::npos ? modulePath : modulePath.substr(slash + 1);
  const std::size_t dot = state.ModuleFileName.find_last_of('.');
  state.ConfigFileName =
      (dot == std::string::npos ? state.ModuleFileName : state.ModuleFileName.substr(0, dot)) +
      ".dat";
}

void EnsureGatewaySetUp(TGatewayState& state, const std::string& modulePath) {
  // The acquire load pairs with the release store at the end. The second check, under the mutex,
  // stops a second run when two threads pass the first check together.
  if (state.IsSetUp.load(std::memory_order_acquire))
    return;
  std::lock_guard guard(state.SetUpMutex);
  if (state.IsSetUp.load(std::memory_order_relaxed))
    return;
  ++state.SetUpRuns;

  SetModulePaths(state, modulePath);
  InitDecodeTable();
  state.Users.clear();
  // Entry 0 stays null so that Users[n] is slot n.
  state.Users.push_back(nullptr);  // slot numbers start at 1
  for (int n = 1; n <= kMaxUsers; ++n)
    state.Users.push_back(std::make_unique<TServiceinfo>());
  state.ServerErrors = kNoServerErrors;
  state.UserLock = -1;
  state.LogLock = -1;
  state.NextUser = 0;
  state.LogTicket = 0;
  state.PasswordMin = 8;
  state.DebugLevel = 1;
  LoadConfiguration(state);
  // Every token of this gateway is scrambled and read with the configured key byte.
  SetGatewayKey(state.TokenKey);

  state.IsSetUp.store(true, std::memory_order_release);
}

}  // namespace gateway
