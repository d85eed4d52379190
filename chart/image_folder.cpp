/*
 * Works on the image folder. ImageFolder reads the folder once from the environment.
 * IsImageFileName gates the names that are written or deleted, and WriteImageFile writes through a
 * temporary file that is renamed into place. KillImage deletes one named regular file.
 */
#include "chart/image_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "chart/html_text.h"
#include "platform/fs/descriptor_io.h"
#include "platform/rtl/text.h"

namespace plotserve {

const std::string& ImageFolder() {
  static const std::string folder = [] {
    const char* setting = std::getenv(kImageFolderVariable);
    std::string text = setting != nullptr && *setting != '\0' ? setting : kDefaultImageFolder;
    // text is never empty here, because an empty setting falls back to the default folder.
    if (text.back() != '/') {
      text += '/';
    }
    return text;
  }();
  return folder;
}

bool IsImageFileName(std::string_view name) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  };
  // For example, ".a.jpg" and "a..jpg" are refused, while "Chart_1.JPG" passes on to the ending
  // check.
  if (name.empty() || name.front() == '.' || name.find("..") != std::string_view::npos ||
      !std::all_of(name.begin(), name.end(), allowed)) {
    return false;
  }
  const std::string lower = rtl::LowerCase(name);
  return lower.ends_with(".jpg") || lower.ends_with(".jpeg");
}

bool WriteImageFile(const std::string& folder, const std::string& name, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // The leading "." means IsImageFileName never accepts a temporary name, so "/killimage" cannot
  // delete one.
  std::string temporary = folder + ".plotserve-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    return false;
  }
  // Readable by the web server like any file it publishes.
  const bool written = ::fchmod(fd, 0644) == 0 && fsys::WriteAll(fd, bytes) == 0;
  const bool closed = ::close(fd) == 0;
  // rename replaces any file of that name at once; on any failure the temporary file is removed.
  if (!written || !closed || ::rename(temporary.c_str(), (folder + name).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::string KillImage(const std::string& folder, const std::string& name) {
  const std::string missing = HtmlEscape(name) + " does not exists.";
  if (!IsImageFileName(name)) {
    return missing;
  }
  const std::string path = folder + name;
  struct stat status {};
  // A missing path or a directory answers like a refused name.
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return missing;
  }
  return ::unlink(path.c_str()) == 0 ? "OK" : "Failed on delete";
}

}  // namespace plotserve
