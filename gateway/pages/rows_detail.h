// Pieces shared by the row writers (gateway/pages/rows.cpp, gateway/pages/rows_kinds.cpp).
#pragma once

#include <string>
#include <vector>

#include "messages/talvenorchatunit.h"

namespace gateway::rows {

// Letters a to z raised to capitals; other bytes unchanged.
std::string AsciiUpper(std::string text);

// The names of a column list, split at "," and kept as written, in order.
std::vector<std::string> ColumnNames(const std::string& columns);

// Protocol + "://" + WebServer + Scripts + "/" + ModuleFileName + path, escaped for an attribute.
std::string FormAction(const char* path);

// Hidden inputs in the two spellings the rows use: `type = "hidden" name = ...` and
// `type="hidden" name=...`; the value is escaped.
std::string SpacedHidden(const char* name, const std::string& value);
std::string TightHidden(const char* name, const std::string& value);

// A fresh session stamp and the access token, the end of every result row's fields.
std::string SessionAndAccess(const TMMessage& message);

// The second blank-separated word of a text, trimmed.
std::string SecondWord(const std::string& text);

// `text` with every occurrence of `pattern` (ASCII letters compared without regard to case)
// replaced by `replacement`, left to right; inserted text is not searched again.
std::string ReplaceIgnoringCase(const std::string& text, const std::string& pattern,
                                const std::string& replacement);

// A text made safe inside a single-quoted script string that stands in a double-quoted HTML
// attribute: quotes, backslashes, markup characters and control bytes become \xNN escapes.
std::string ScriptStringText(const std::string& text);

}  // namespace gateway::rows
