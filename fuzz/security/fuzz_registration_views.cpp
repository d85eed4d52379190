// The registration views over a registration file of any content (and a second, empty one):
// both views stay whole, and nothing of the file reaches the page unescaped.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "gateway/gateway_state.h"
#include "gateway/logon/registration_views.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-reg-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(pattern.data()));
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    // A state of its own that is not set up (no log output); the previous one stays reachable.
    static std::unique_ptr<TGatewayState> previous =
        gateway::ReplaceGatewayStateForTests(std::make_unique<TGatewayState>());
    GatewayState().SecureUsers = Folder().string();
    std::ofstream(Folder() / "bob_ABD2.qnu", std::ios::binary);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Folder(), ignored);
    });
    return true;
  }();
  (void)ready;
  {
    std::ofstream file(Folder() / "bob_ABC1.qnu", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string select = BuildUserSelect();
  if (select.rfind("<select name = \"WHICHUSER\"", 0) != 0 || select.size() < 9 ||
      select.compare(select.size() - 9, 9, "</select>") != 0)
    std::abort();
  const std::string table = BuildUserRegistrationTable("bob");
  if (table.rfind("<Table ", 0) != 0 || table.compare(table.size() - 8, 8, "</table>") != 0)
    std::abort();
  // The only markup is the views' own: no tag that a file could have brought in.
  for (const std::string* page : {&select, &table}) {
    if (page->find("<script") != std::string::npos || page->find("<img") != std::string::npos)
      std::abort();
  }
  return 0;
}
