// The replace tool's own folder listing: the same listing text as ListFiles, but every entry
// that the search yields is listed, and the size item is the low 32 bits as a signed number.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The search passes over hidden, system, volume-label and directory entries unless
// `attributes` holds that bit (0 stays 0). `itemFlags` selects the items as for ListFiles.
// A name holding CR or LF cannot stand in the listing text, whose records those bytes end: such
// an entry is left out (and not counted), and its name is added to `unlistable` when given.
std::string ListFilesUnfiltered(std::string_view mask, int attributes, int itemFlags,
                                std::vector<std::string>* unlistable = nullptr);
