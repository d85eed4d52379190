// corvane-version <library>: prints the version record of a gateway library (the numeric file
// and product versions and the version strings) without loading the library.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "gateway_1_1_0_0/version_record.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::cerr << "usage: corvane-version <library>\n"
                 "Prints the version record of a Corvane gateway library.\n";
    return 2;
  }
  const std::string path = argv[1];
  std::ifstream file(path, std::ios::binary);
  const std::string image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (!file.is_open() || file.bad()) {
    std::cerr << "corvane-version: " << path << ": cannot be read\n";
    return 1;
  }
  const gateway::VersionRecordResult result = gateway::ReadVersionRecord(image);
  if (!result.record) {
    std::cerr << "corvane-version: " << path << ": " << result.error << "\n";
    return 1;
  }
  std::cout << gateway::FormatVersionRecord(*result.record);
  return 0;
}
