// Reads a filled page as a browser does, through tests/pages/check_html5.py (html5lib): the
// parse errors, the forms with the fields they post, and the text of the list cells.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pages_test {

struct PostedField {
  std::string name;
  std::optional<std::string> value;  // none for a control without a value attribute
};

struct PageForm {
  std::string action;
  std::string method;
  std::vector<PostedField> fields;

  // The last segment of the action's path, lower-cased: the gateway action it posts to.
  std::string ActionName() const {
    std::string name = action.substr(action.find_last_of('/') + 1);
    for (char& ch : name)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name;
  }
  std::optional<std::string> Value(const std::string& fieldName) const {
    for (const PostedField& f : fields)
      if (f.name == fieldName)
        return f.value;
    return std::nullopt;
  }
};

struct PageCheck {
  bool ran = false;
  std::vector<std::string> errors;
  int leftoverTags = -1;
  std::vector<PageForm> forms;
  std::vector<std::pair<std::string, std::string>> cells;  // class, text
  std::string output;
};

inline std::string FromHex(const std::string& hex) {
  if (hex == "=" || hex == "-")
    return std::string();
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return text;
}

inline PageCheck CheckPage(const std::filesystem::path& page) {
  PageCheck result;
  const std::string command =
      std::string("/usr/bin/python3 ") + CORVANE_HTML5_CHECK + " '" + page.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return result;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    result.output += buffer;
  ::pclose(pipe);
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind, a, b;
    words >> kind >> a >> b;
    if (kind == "file") {
      result.ran = true;
    } else if (kind == "error") {
      result.errors.push_back(line);
    } else if (kind == "leftover") {
      result.leftoverTags = std::stoi(a);
    } else if (kind == "form") {
      result.forms.push_back({FromHex(a), b, {}});
    } else if (kind == "field" && !result.forms.empty()) {
      result.forms.back().fields.push_back(
          {a, b == "-" ? std::nullopt : std::optional<std::string>(FromHex(b))});
    } else if (kind == "cell") {
      result.cells.emplace_back(a, FromHex(b));
    }
  }
  return result;
}

}  // namespace pages_test
