// corvane-version <library>: prints the version record of a gateway library (the numeric file
// and product versions and the version strings) without loading the library.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "gateway_1_1_0_0/version_record.h"

namespace {

// The whole content of a regular file (a library is read once, whole); nullopt when `path` is
// no regular file or cannot be read.
std::optional<std::string> ReadFile(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || !std::filesystem::is_regular_file(path, error))
    return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  std::string content(size, '\0');
  if (!file.read(content.data(), static_cast<std::streamsize>(content.size())))
    return std::nullopt;
  return content;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::cerr << "usage: corvane-version <library>\n"
                 "Prints the version record of a Corvane gateway library.\n";
    return 2;
  }
  const std::string path = argv[1];
  const std::optional<std::string> image = ReadFile(path);
  if (!image) {
    std::cerr << "corvane-version: " << path << ": cannot be read\n";
    return 1;
  }
  const gateway::VersionRecordResult result = gateway::ReadVersionRecord(*image);
  if (!result.record) {
    std::cerr << "corvane-version: " << path << ": " << result.error << "\n";
    return 1;
  }
  std::cout << gateway::FormatVersionRecord(*result.record);
  return 0;
}
