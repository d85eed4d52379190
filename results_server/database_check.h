// The check of the database file at start, so that a damaged file is found by the operator
// rather than by the request that happens to reach the damaged page.
#pragma once

#include <string>

namespace results_server {

// Runs SQLite's quick check over the file; raises std::runtime_error saying what is damaged
// when it fails, or StoreError when the file cannot be opened at all.
void CheckDatabaseFile(const std::string& path);

}  // namespace results_server
