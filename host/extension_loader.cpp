#include "host/extension_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <utility>

namespace host {
namespace {

template <typename Function>
Function symbol(void* handle, const char* name) {
  return reinterpret_cast<Function>(::dlsym(handle, name));
}

}  // namespace

ExtensionLibrary::ExtensionLibrary(std::string path, void* handle, PFN_HTTPEXTENSIONPROC proc,
                                   PFN_TERMINATEEXTENSION terminate, std::string description)
    : path_(std::move(path)),
      handle_(handle),
      proc_(proc),
      terminate_(terminate),
      description_(std::move(description)) {}

ExtensionLibrary::~ExtensionLibrary() {
  if (terminate_ != nullptr) {
    terminate_(HSE_TERM_MUST_UNLOAD);
  }
  ::dlclose(handle_);
}

ExtensionRegistry::~ExtensionRegistry() {
  unloadAll();
}

LoadResult ExtensionRegistry::get(const std::string& folder, const std::string& fileName) {
  LoadResult result;
  if (fileName.empty() || fileName == "." || fileName == ".." ||
      fileName.find('/') != std::string::npos || fileName.find('\0') != std::string::npos) {
    result.notFound = true;
    return result;
  }
  const std::string path = folder + "/" + fileName;
  // One load at a time; the map itself is locked only briefly, so that find() never waits
  // for a library's GetExtensionVersion.
  std::lock_guard loading(loadMutex_);
  if ((result.library = find(folder, fileName))) {
    return result;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    result.notFound = true;
    return result;
  }
  // Each library keeps its own symbols (RTLD_LOCAL), so two builds that export the same names
  // can be loaded side by side from two folders.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    result.error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return result;
  }
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : libraries_) {
      const auto& library = entry.second;
      // The same file reached by another name: the loader handed back a handle we already hold.
      if (library->handle() == handle) {
        ::dlclose(handle);
        libraries_.emplace(path, library);
        result.library = library;
        return result;
      }
    }
  }
  auto getVersion = symbol<PFN_GETEXTENSIONVERSION>(handle, "GetExtensionVersion");
  auto proc = symbol<PFN_HTTPEXTENSIONPROC>(handle, "HttpExtensionProc");
  auto terminate = symbol<PFN_TERMINATEEXTENSION>(handle, "TerminateExtension");
  if (getVersion == nullptr || proc == nullptr) {
    ::dlclose(handle);
    result.error = path + " does not export GetExtensionVersion and HttpExtensionProc";
    return result;
  }
  HSE_VERSION_INFO version{};
  if (!getVersion(&version)) {
    ::dlclose(handle);
    result.error = path + ": GetExtensionVersion refused the load";
    return result;
  }
  version.lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN - 1] = '\0';
  result.library =
      std::make_shared<ExtensionLibrary>(path, handle, proc, terminate, version.lpszExtensionDesc);
  std::lock_guard lock(mutex_);
  libraries_.emplace(path, result.library);
  return result;
}

std::shared_ptr<ExtensionLibrary> ExtensionRegistry::find(const std::string& folder,
                                                          const std::string& fileName) {
  std::lock_guard lock(mutex_);
  const auto it = libraries_.find(folder + "/" + fileName);
  return it == libraries_.end() ? nullptr : it->second;
}

void ExtensionRegistry::unloadAll() {
  std::map<std::string, std::shared_ptr<ExtensionLibrary>> libraries;
  {
    std::lock_guard lock(mutex_);
    libraries.swap(libraries_);
  }
  // Destroying the last reference runs TerminateExtension and unloads the library.
  libraries.clear();
}

}  // namespace host
