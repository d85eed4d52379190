#include "host/access_log.h"

#include <unistd.h>

#include <cinttypes>
#include <ctime>

#include "host/http_date.h"

namespace host {
namespace {

// The request line as logged: quotes and control bytes escaped so a line stays one line.
void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || byte < 0x20 || byte == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", byte);
      out += buf;
    } else {
      out.push_back(c);
    }
  }
}

// The formatted time changes once a second; each thread keeps its own copy.
const std::string& logTime() {
  thread_local std::time_t cachedSecond = -1;
  thread_local std::string cachedText;
  const std::time_t now = std::time(nullptr);
  if (now != cachedSecond) {
    cachedSecond = now;
    cachedText = formatLogTime(now);
  }
  return cachedText;
}

}  // namespace

AccessLog::AccessLog(const std::string& target) {
  if (target == "-") {
    file_ = stdout;
  } else {
    file_ = std::fopen(target.c_str(), "ae");
    owned_ = true;
  }
  // A large buffer keeps writes to the disk rare under load; the server flushes it every
  // second. A terminal keeps its line buffering.
  if (file_ != nullptr && !::isatty(::fileno(file_))) {
    std::setvbuf(file_, nullptr, _IOFBF, 256 * 1024);
  }
}

AccessLog::~AccessLog() {
  if (file_ != nullptr) {
    std::fflush(file_);
    if (owned_) {
      std::fclose(file_);
    }
  }
}

void AccessLog::write(std::string_view remote, std::string_view requestLine, unsigned status,
                      std::size_t bytes, double milliseconds) {
  std::string line;
  line.reserve(128 + requestLine.size());
  line.append(remote);
  line += " - - [";
  line += logTime();
  line += "] \"";
  if (requestLine.empty()) {
    line.push_back('-');
  } else {
    appendEscaped(line, requestLine);
  }
  char tail[64];
  std::snprintf(tail, sizeof tail, "\" %u %zu %.3f\n", status, bytes, milliseconds);
  line += tail;
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_);
}

void AccessLog::flush() {
  std::lock_guard lock(mutex_);
  std::fflush(file_);
}

}  // namespace host
