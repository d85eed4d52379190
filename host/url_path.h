// Turns a request target into what serves it: a static folder and a relative file path, or an
// extension library with its path info. Pure text work, no file system access, so that it can
// be fuzzed; the file system checks (existence, symlinks) come afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/options.h"

namespace host {

// Decodes %XY escapes. Fails on a "%" without two hex digits and on an encoded or raw NUL byte.
// "+" stays "+": in a URL path it is not a blank.
std::optional<std::string> decodePath(std::string_view raw);

struct Route {
  enum class Kind { Static, Extension, BadRequest, NotFound };
  Kind kind = Kind::BadRequest;
  std::string decodedPath;  // the whole path, decoded, without the query
  std::string query;        // raw text after "?", "" when none
  std::string folder;       // static: the folder; extension: the scripts folder
  std::string relative;     // static: path below the folder, may be "" or end with "/"
  std::string library;      // extension: the library's file name
  std::string scriptName;   // extension: URL prefix + library name
  std::string pathInfo;     // extension: the decoded path after the library name
};

struct RouteTable {
  std::string siteFolder;
  std::vector<PathMapping> scripts;
  std::vector<PathMapping> aliases;
};

// Picks the longest matching prefix among the scripts and alias mappings, else the site.
// A target that is not a plain "/path", a bad escape, a NUL byte or a ".." segment (raw or
// encoded) is a bad request, so no path can name anything outside its folder.
Route resolveRoute(std::string_view target, const RouteTable& table);

}  // namespace host
