#include "results_server/revocation_writer.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/rtl/clock.h"

namespace results_server {

namespace {

void ReportLine(const std::string& text) {
  // One write per line, so that lines of threads failing at once do not mix.
  const std::string line = "results-server: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

RevocationWriter::RevocationWriter(const std::string& databasePath, AccessRegistry& registry)
    : store_(std::make_unique<Store>(databasePath)), registry_(registry) {
  store_->database().setBusyTimeout(kTryMilliseconds);
  thread_ = std::thread([this] { work(); });
}

RevocationWriter::~RevocationWriter() {
  stop();
}

void RevocationWriter::stop() {
  registry_.closeQueue();
  if (thread_.joinable())
    thread_.join();
}

bool RevocationWriter::tryWriting() {
  try {
    registry_.writeLogOffs(*store_);
    if (failing_)
      ReportLine("the log offs waiting for the database are written");
    failing_ = false;
    return true;
  } catch (const std::exception& error) {
    if (!failing_)
      ReportLine(std::string("database error writing log offs: ") + error.what() +
                 " (they are in force; trying again)");
    failing_ = true;
    return false;
  }
}

void RevocationWriter::work() {
  while (!registry_.queueClosed()) {
    if (registry_.waitForLogOffs(std::chrono::milliseconds(kTryMilliseconds * 4)) && !tryWriting())
      rtl::Sleep(kTryMilliseconds);
  }
  // Stopping: what is queued is tried for a while longer, then given up with a report, since
  // those log offs hold only until the program ends.
  for (int waited = 0; registry_.queuedLogOffs() > 0 && waited < kLastTriesMilliseconds;
       waited += 2 * kTryMilliseconds) {
    if (!tryWriting())
      rtl::Sleep(kTryMilliseconds);
  }
  if (const std::size_t lost = registry_.queuedLogOffs(); lost > 0)
    ReportLine(std::to_string(lost) +
               " log offs could not be written to the database; after a restart their access "
               "data is honoured again until it expires");
}

}  // namespace results_server
