// The image folder: where "/graph" writes named chart images and from which "/killimage"
// deletes them. A file path is the folder text followed directly by the file name.
#pragma once

#include <string>
#include <string_view>

namespace plotserve {

// The environment variable that sets the folder, and the folder used without it.
inline constexpr const char* kImageFolderVariable = "PLOTSERVE_IMAGE_FOLDER";
inline constexpr const char* kDefaultImageFolder = "/tmp/plotserve/images/";

// The folder text, read from the environment once per process; it always ends with "/".
const std::string& ImageFolder();

// A name the chart may write into, or delete from, the folder: only ASCII letters, digits, ".",
// "_" and "-", not beginning with "." and without two dots in a row, and ending in ".jpg" or
// ".jpeg" (in any case). The folder is published by the web server, so a name can only be an
// entry of the folder itself, and only a JPEG image, never a page or script the server would
// serve as such ("index.htm").
bool IsImageFileName(std::string_view name);

// Writes `bytes` to folder + name, replacing a file of that name. The bytes go to a new file in
// the folder first, which then takes the name's place at once, so that nobody sees half a file
// and a failure leaves an earlier file of that name as it was. Makes the folder when it is
// missing. Answers false when the file cannot be created or written.
bool WriteImageFile(const std::string& folder, const std::string& name, std::string_view bytes);

// The answers of "/killimage" for a file name.
std::string KillImage(const std::string& folder, const std::string& name);

}  // namespace plotserve
