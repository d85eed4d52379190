/*
 * Resolves a target by decoding and checking its path before any mapping is tried. resolveRoute()
 * splits off the query and rejects the path through decodePath() and hasDotDotSegment(). It then
 * takes the longest matching URL prefix and fills the Route fields for that kind.
 */
#include "host/url_path.h"

namespace host {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

bool hasDotDotSegment(std::string_view path) {
  std::size_t start = 0;
  // The loop runs while start <= size so that the final segment is tested too, even an empty one
  // after a trailing "/". "/a/.." yields "", "a", "..", and is caught.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    if (path.substr(start, end - start) == "..") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> decodePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // Both hex digits must lie inside the text: a trailing "%4" fails, while a trailing "%41"
      // decodes to one byte.
      if (i + 2 >= raw.size()) {
        return std::nullopt;
      }
      const int hi = hexValue(raw[i + 1]);
      const int lo = hexValue(raw[i + 2]);
      if (hi < 0 || lo < 0) {
        return std::nullopt;
      }
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') {
      return std::nullopt;
    }
    out.push_back(c);
  }
  return out;
}

Route resolveRoute(std::string_view target, const RouteTable& table) {
  Route route;
  const auto q = target.find('?');
  const std::string_view rawPath = target.substr(0, q);
  if (q != std::string_view::npos) {
    route.query = std::string(target.substr(q + 1));
  }
  if (rawPath.empty() || rawPath.front() != '/') {
    return route;
  }
  auto decoded = decodePath(rawPath);
  // Runs on the decoded text, so "%2e%2e" and an escaped "/" count like their plain forms.
  if (!decoded || hasDotDotSegment(*decoded)) {
    return route;
  }
  route.decodedPath = std::move(*decoded);
  const std::string& path = route.decodedPath;

  const PathMapping* best = nullptr;
  bool bestIsScripts = false;
  for (const auto* list : {&table.scripts, &table.aliases}) {
    for (const auto& m : *list) {
      // Only a strictly longer prefix replaces the best. On equal lengths the earlier entry wins,
      // and scripts, scanned first, win over aliases.
      if (path.compare(0, m.urlPrefix.size(), m.urlPrefix) == 0 &&
          (best == nullptr || m.urlPrefix.size() > best->urlPrefix.size())) {
        best = &m;
        bestIsScripts = list == &table.scripts;
      }
    }
  }

  if (best == nullptr) {
    route.kind = Route::Kind::Static;
    route.folder = table.siteFolder;
    route.relative = path.substr(1);
    return route;
  }
  const std::string rest = path.substr(best->urlPrefix.size());
  route.folder = best->folder;
  if (!bestIsScripts) {
    route.kind = Route::Kind::Static;
    route.relative = rest;
    return route;
  }
  // With prefix "/scripts/", "/scripts/lib.dll/x" gives library "lib.dll", pathInfo "/x" and
  // scriptName "/scripts/lib.dll". An empty library name or "." is NotFound.
  const auto slash = rest.find('/');
  route.library = rest.substr(0, slash);
  if (route.library.empty() || route.library == ".") {
    route.kind = Route::Kind::NotFound;
    return route;
  }
  route.pathInfo = slash == std::string::npos ? std::string() : rest.substr(slash);
  route.scriptName = best->urlPrefix + route.library;
  route.kind = Route::Kind::Extension;
  return route;
}

}  // namespace host
