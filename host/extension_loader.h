// Extension libraries: each is loaded once, on its first request, with dlopen;
// GetExtensionVersion runs at load and TerminateExtension when the host shuts down.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/isapi/isapi.h"

namespace host {

class ExtensionLibrary {
 public:
  ExtensionLibrary(std::string path, void* handle, PFN_HTTPEXTENSIONPROC proc,
                   PFN_TERMINATEEXTENSION terminate, std::string description);
  ~ExtensionLibrary();  // calls TerminateExtension (must unload), then dlclose
  ExtensionLibrary(const ExtensionLibrary&) = delete;
  ExtensionLibrary& operator=(const ExtensionLibrary&) = delete;

  const std::string& path() const { return path_; }
  const std::string& description() const { return description_; }
  const void* handle() const { return handle_; }
  DWORD httpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) const { return proc_(ecb); }

 private:
  std::string path_;
  void* handle_;
  PFN_HTTPEXTENSIONPROC proc_;
  PFN_TERMINATEEXTENSION terminate_;
  std::string description_;
};

struct LoadResult {
  std::shared_ptr<ExtensionLibrary> library;  // empty: not found or failed
  bool notFound = false;                      // no such file: 404 rather than 500
  std::string error;
};

class ExtensionRegistry {
 public:
  ExtensionRegistry() = default;
  ~ExtensionRegistry();
  ExtensionRegistry(const ExtensionRegistry&) = delete;
  ExtensionRegistry& operator=(const ExtensionRegistry&) = delete;

  // folder: a real absolute path; fileName: a plain name (no "/"). Only regular files that
  // exist in the folder are loaded. A load that fails is retried on the next request.
  LoadResult get(const std::string& folder, const std::string& fileName);

  // The library when it is already loaded, else nothing; never touches the file system.
  std::shared_ptr<ExtensionLibrary> find(const std::string& folder, const std::string& fileName);

  // Calls TerminateExtension of every loaded library and unloads them; requests still running
  // keep their library until they finish.
  void unloadAll();

 private:
  std::mutex loadMutex_;                                                // held through a whole load
  std::mutex mutex_;                                                    // guards the map
  std::map<std::string, std::shared_ptr<ExtensionLibrary>> libraries_;  // by path
};

}  // namespace host
