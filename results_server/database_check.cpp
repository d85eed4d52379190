#include "results_server/database_check.h"

#include <stdexcept>

#include "results_server/sqlite_db.h"

namespace results_server {

void CheckDatabaseFile(const std::string& path) {
  Database db(path, Database::Mode::OpenExisting);
  // The quick check reads every page and checks the structure of every table and index; the
  // first few of its findings are enough to tell the operator the file is damaged.
  constexpr int kFindingsShown = 3;
  std::string findings;
  int count = 0;
  try {
    Statement& check = db.prepare("PRAGMA quick_check");
    while (check.step()) {
      const std::string line = check.text(0);
      if (line == "ok")
        break;
      if (++count <= kFindingsShown)
        findings += (findings.empty() ? "" : "; ") + line;
    }
    check.reset();
  } catch (const StoreError& error) {
    findings = error.what();
    count = 1;
  }
  if (count == 0)
    return;
  if (count > kFindingsShown)
    findings += "; and " + std::to_string(count - kFindingsShown) + " more";
  throw std::runtime_error("the database " + path +
                           " is damaged and was not served (SQLite quick check: " + findings +
                           "). Restore it from a backup.");
}

}  // namespace results_server
