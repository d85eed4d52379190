// Answers ModulePath as seen from code inside this shared library.
#include <string>

#include "common/KtFileManip.h"

extern "C" __attribute__((visibility("default"))) const char* module_probe_path() {
  static thread_local std::string path;
  path = ModulePath();
  return path.c_str();
}
