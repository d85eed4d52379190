// Writing a file back without ever leaving it half written.
#pragma once

#include <string>

// The real path of an existing file or folder, links resolved; empty when there is none.
std::string RealPath(const std::string& path);

// Replaces the content of the file at `path` by `content`. The new content goes into a
// temporary file in the same folder, which is then renamed over the original, so that a full
// disk or any other failure leaves the original whole (and no temporary file behind). The new
// file gets the original's permission bits and, where the process may set them, its owner and
// group. A symbolic link is followed: the file it names is replaced. False when the file was not
// replaced.
bool ReplaceFileContent(const std::string& path, const std::string& content);
