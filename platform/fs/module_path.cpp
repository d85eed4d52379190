#include "platform/fs/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

namespace fsys {
namespace {

// The file mapped at `address`, from the process's memory map: lines of the form
// "start-end perms offset dev inode   /full/path".
std::string mappedFileAt(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device;
    unsigned long long inode = 0;
    if (!(fields >> range >> perms >> offset >> device >> inode)) {
      continue;
    }
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos) {
      continue;
    }
    const auto start = std::stoull(range.substr(0, dash), nullptr, 16);
    const auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (address < start || address >= end) {
      continue;
    }
    std::string path;
    std::getline(fields >> std::ws, path);
    return !path.empty() && path.front() == '/' ? path : std::string();
  }
  return {};
}

}  // namespace

std::string ProgramFile() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      return {};
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string ModuleFileOf(const void* addressInModule) {
  Dl_info info{};
  link_map* module = nullptr;
  if (dladdr1(addressInModule, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
      module == nullptr) {
    return {};
  }
  // The loader names the main program with an empty text.
  if (module->l_name == nullptr || module->l_name[0] == '\0') {
    return ProgramFile();
  }
  const std::string loadedAs(module->l_name);
  if (loadedAs.front() == '/') {
    return loadedAs;
  }
  // Loaded by a relative path: the working folder may have changed since, so ask the kernel
  // which file it mapped at that address.
  return mappedFileAt(reinterpret_cast<std::uintptr_t>(addressInModule));
}

}  // namespace fsys
