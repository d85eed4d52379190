// Writes the log offs that the access registry has put in force to the database, on a thread of
// its own with a database connection of its own. While another program holds the write lock (a
// backup, a long import), the log offs stay in force in memory and the writer tries again every
// moment, so that a held lock delays the writing, never the log off, and no answering thread
// waits for it.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "results_server/access_registry.h"
#include "results_server/store.h"

namespace results_server {

class RevocationWriter {
 public:
  // How long one try waits for the write lock, and the pause before the next try.
  static constexpr int kTryMilliseconds = 250;
  // How long stop() goes on trying to write what is queued.
  static constexpr int kLastTriesMilliseconds = 5000;

  // Opens its database connection (raises StoreError) and starts the thread.
  RevocationWriter(const std::string& databasePath, AccessRegistry& registry);
  ~RevocationWriter();
  RevocationWriter(const RevocationWriter&) = delete;
  RevocationWriter& operator=(const RevocationWriter&) = delete;

  // Writes what is queued (trying for kLastTriesMilliseconds at most; what is still unwritten
  // then is reported on the standard error) and joins the thread. Idempotent.
  void stop();

 private:
  void work();
  // One try; false when the database refused.
  bool tryWriting();

  std::unique_ptr<Store> store_;
  AccessRegistry& registry_;
  bool failing_ = false;  // a failure has been reported and not yet followed by a success
  std::thread thread_;
};

}  // namespace results_server
