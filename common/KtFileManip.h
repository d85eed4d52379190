// File helpers: the local date-time of a file time, the folder listing text, and the path of
// the running module's own file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs/folder_search.h"
#include "platform/rtl/datetime.h"

// A file time (100-nanosecond intervals since 1601-01-01 UTC, read as a signed 64-bit number)
// as a local date-time value, shifted by the time-zone bias in force at the moment of the call
// (not the one at the file's time). Never fails.
rtl::TDateTime FileTimeToLocalDateTime(rtl::FileTime fileTime);

// Item flags of a folder listing.
constexpr int kItemShortName = 1;
constexpr int kItemName = 2;
constexpr int kItemLastWrite = 4;
constexpr int kItemCreation = 8;
constexpr int kItemLastAccess = 16;
constexpr int kItemSize = 32;
constexpr int kItemAttributes = 64;

// The folder listing text of the entries matching `mask` (a path whose last component may hold
// `*` and `?`): the count in decimal, CR, then per listed entry the items selected by
// `itemFlags`, each followed by LF, and a CR. Attribute argument 0 lists every entry that is
// not a folder (hidden files included); 63 lists everything the search yields ("." and ".."
// included); any other value lists the entries whose attributes hold all its bits. "0" + CR
// when nothing is listed, the folder is missing or the mask is bad. Never raises.
std::string ListFiles(std::string_view mask, int attributes, int itemFlags);

// Shared with other listings of the same text form.
// The date-time pattern of a listing: the locale's short date pattern, read now, with its
// first "yy" widened to "yyyy" (or "yyyy" appended when it has none), then " hh:nn".
std::string ListingDateTimePattern();
enum class ListingSize { Full64, Low32Signed };
// Appends the record of one entry (items selected by `itemFlags`, each + LF, then CR).
void AppendListingRecord(std::string& listing, const fsys::FindData& entry, int itemFlags,
                         const std::string& dateTimePattern, ListingSize sizeForm);

// Full path of the running module file: the shared library that holds this code when it runs
// inside one, otherwise the program file. Empty when the system cannot say.
std::string ModulePath();
