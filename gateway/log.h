// The diagnostic log: entries collected in memory in GatewayState().ServerErrors as HTML
// paragraphs, appended to the log file when the list grows past 5000 characters or when an
// operator asks for it. The log lock serialises every change to the list and every file write.
#pragma once

#include <cstdint>
#include <string>

namespace gateway {

// The list is saved and trimmed when it grows past this many characters ...
inline constexpr std::size_t kLogSaveThreshold = 5000;
// ... and keeps at most its last this many characters after a save.
inline constexpr std::size_t kLogKeepAfterSave = 2500;
// A list that cannot be saved keeps its entries for the next save, up to this many characters.
inline constexpr std::size_t kLogKeepUnsaved = 100000;
// Appended to the list by every save.
inline constexpr const char* kLogSavedMarker = "<p>Log File saved.</p>";

}  // namespace gateway

// Takes the log lock: the ticket (1 to 10000), or -1 when it stayed taken for 10 tries of up to
// 10 ms each (about 100 ms in all). A waiting try is woken as soon as the holder frees the lock.
std::int32_t AcquireLogLock();

// Frees the log lock when `ticket` is the last one issued, waking a waiting taker; answers
// whether it did.
bool ReleaseLogLock(std::int32_t ticket);

// Appends "<p>" + date and time + " - " + text + "</p>" to the list (the first entry replaces
// the start text), saving and trimming it when it passes 5000 characters. Does nothing at debug
// level 0; drops the entry when the lock cannot be had. Never raises.
void LogServerError(const std::string& text);

// Appends the part of the list not saved yet, as one line, to the log file, adds the save
// marker and trims the list. The caller holds the log lock. "OK", or "ERR-" and the failure's
// message when not every byte reached the file: then the file is left as it was and the list
// keeps its unsaved entries (only beyond kLogKeepUnsaved characters are the oldest dropped).
// Does nothing (and answers "OK") at debug level 0 or when the lock is free.
std::string SaveLogFile();

// True when lines written only above `threshold` are to be written now ("Granted lock " above
// 1, the reply dump above 5, ...).
bool DebugLevelAbove(std::int32_t threshold);
