// Writing a file's whole content in one step, so that a reader sees the old content or the new,
// never part of either.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace fsys {

// Writes `bytes` as the file `path` with the permissions `mode`, replacing a file of that name:
// through a new file of a unique name beside it (made by this call with O_EXCL, so never an
// existing file or the target of a link placed there), synced to the disk and then renamed over
// `path`. 0 on success, else the errno of the failure; on failure the new file is removed and
// `path` is left as it was.
int WriteWholeFile(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace fsys
