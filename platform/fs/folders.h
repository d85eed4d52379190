// Folder tests and folder creation.
#pragma once

#include <string_view>

namespace fsys {

// True when `path` names an existing folder (a trailing "/" is allowed; a symbolic link to a
// folder counts).
bool DirectoryExists(std::string_view path);

// Creates the folder `path` with every missing parent folder. True when the folder exists
// afterwards; false for an empty path, a component that is a file, or missing permission.
bool ForceDirectories(std::string_view path);

}  // namespace fsys
