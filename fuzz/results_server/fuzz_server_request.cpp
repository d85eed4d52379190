// Any bytes as a request frame: the parser must never crash, and the handler must answer every
// frame with a reply frame (STX ... ETX) over a small demo database, refusing every unreadable
// logon with "bad password". "@ACCESS@" in the input becomes genuine access data of the demo
// clinician, issued now under the server's key, so that seeds reach what lies behind the access
// check (reports, graph data, searches, doctor lists and the password change) for every request
// type. "@EXPIRED@" becomes the clinician's access data that expired an hour ago, "@ALTERED@"
// genuine access data with one character changed and "@STRANGER@" genuine access data of a
// user the database does not hold, so that every refusal of the access check is reached too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/KtStringManip.h"
#include "platform/rtl/clock.h"
#include "results_server/access_token.h"
#include "results_server/demo_data.h"
#include "results_server/frame.h"
#include "results_server/requests.h"
#include "results_server/store.h"

namespace {

using namespace results_server;

struct Fixture {
  std::string folder;
  ServerSettings settings;
  std::unique_ptr<Store> store;
  std::unique_ptr<RequestHandler> handler;
};

Fixture* fixture = nullptr;

void RemoveFolder() {
  if (fixture != nullptr)
    std::filesystem::remove_all(fixture->folder);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fixture = new Fixture;
  char pattern[] = "/tmp/fuzz_server_request_XXXXXX";
  fixture->folder = ::mkdtemp(pattern);
  const std::string database = fixture->folder + "/demo.db";
  CreateDemoDatabase(database, MinimalPasswordCost(), kDemoSeed, DemoSize{30, 5});
  access_data::Seed seed{};
  for (std::size_t i = 0; i < seed.size(); ++i)
    seed[i] = static_cast<unsigned char>(i * 7 + 3);
  fixture->settings.key = access_data::KeyPairFromSeed(seed);
  fixture->settings.passwordCost = MinimalPasswordCost();
  fixture->store = std::make_unique<Store>(database);
  fixture->handler = std::make_unique<RequestHandler>(*fixture->store, fixture->settings);
  std::atexit(RemoveFolder);
  return 0;
}

// Access data of `userName` issued now and valid for `days` from now (negative: expired).
static std::string AccessData(const char* userName, double days) {
  AccessGrant grant;
  grant.userName = userName;
  grant.fullName = "Dr Casey Morgan";
  grant.accessLevels = {3};
  grant.issuedAt = rtl::Now() + std::min(days, 0.0) - 1.0 / 24;
  grant.validUntil = rtl::Now() + days;
  grant.daysLeft = 1800;
  return IssueAccessData(grant, fixture->settings.key);
}

static std::string Altered(std::string access) {
  if (!access.empty())
    access[access.size() / 2] = access[access.size() / 2] == 'A' ? 'B' : 'A';
  return access;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string access = AccessData("clinician", 1.0);
  static const std::string expired = AccessData("clinician", -1.0 / 24);
  static const std::string altered = Altered(access);
  static const std::string stranger = AccessData("nobody", 1.0);
  std::string frame = StrReplaceAll(std::string_view(reinterpret_cast<const char*>(data), size),
                                    "@ACCESS@", access);
  frame = StrReplaceAll(frame, "@EXPIRED@", expired);
  frame = StrReplaceAll(frame, "@ALTERED@", altered);
  frame = StrReplaceAll(frame, "@STRANGER@", stranger);
  const ParsedRequest parsed = ParseRequest(frame);
  if (parsed.ok && parsed.fields.size() != static_cast<std::size_t>(parsed.layout->dataFieldCount))
    std::abort();
  const std::string reply = fixture->handler->answerFrame(frame);
  if (reply.size() < 2 || reply.front() != '\x02' || reply.back() != '\x03')
    std::abort();
  // A refused frame that is or may be a logon must carry "bad password" in cell 4, so that
  // the gateway never takes it for an accepted logon.
  if (!parsed.ok && (parsed.typeName == "USERIDQ" || parsed.typeName.empty())) {
    std::size_t start = 1;
    for (int cell = 0; cell < 4; ++cell) {
      start = reply.find('\x1C', start);
      if (start == std::string::npos)
        std::abort();
      ++start;
    }
    if (reply.compare(start, 13, "bad password\x1C") != 0)
      std::abort();
  }
  return 0;
}
