/*
 * Checks that the program-file and module-file lookups agree with /proc/self/exe for an address
 * inside the test program, and answer empty for a stack address that no loaded module covers.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs/module_path.h"

namespace {

const int kLocalAnchor = 0;

TEST(ModulePathTest, ProgramAnswersItsOwnFullPath) {
  const std::string program = fsys::ProgramFile();
  EXPECT_EQ(program, std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(fsys::ModuleFileOf(&kLocalAnchor), program);
}

TEST(ModulePathTest, AddressOutsideEveryModuleAnswersEmpty) {
  int onTheStack = 0;
  EXPECT_EQ(fsys::ModuleFileOf(&onTheStack), "");
}

}  // namespace
