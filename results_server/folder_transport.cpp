#include "results_server/folder_transport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "results_server/frame.h"
#include "results_server/request_dispatch.h"

namespace results_server {

namespace fs = std::filesystem;

namespace {

// Reads at most limit + 1 bytes, so that an oversized request is known without reading it all.
bool ReadRequestFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  bytes.resize(kMaxFrameBytes + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

std::optional<std::string> TakeExchangeRequest(const std::string& exchangeFolder,
                                               const std::string& name) {
  const std::string requestPath = exchangeFolder + "/indata/" + name;
  std::string request;
  const bool found = ReadRequestFile(requestPath, request);
  std::remove(requestPath.c_str());
  if (!found)
    return std::nullopt;
  // A frame is read up to its first ETX, as on a connection.
  const std::size_t etx = request.find(talvenorchat::kETX);
  if (etx != std::string::npos)
    request.resize(etx + 1);
  return request;
}

void WriteExchangeReply(const std::string& exchangeFolder, const std::string& name,
                        const std::string& reply) {
  const std::string replyPath = exchangeFolder + "/outdata/" + name;
  const std::string partPath = exchangeFolder + "/outdata/." + name + ".part";
  if (!WriteWholeFile(partPath, reply) || std::rename(partPath.c_str(), replyPath.c_str()) != 0) {
    std::remove(partPath.c_str());
    return;  // no control file: the gateway times out rather than read half a reply
  }
  WriteWholeFile(exchangeFolder + "/outdata/control/" + name, " ");
}

FolderTransport::FolderTransport(const std::string& exchangeFolder, int pollMilliseconds)
    : folder_(exchangeFolder), pollMilliseconds_(pollMilliseconds) {
  while (folder_.size() > 1 && folder_.back() == '/')
    folder_.pop_back();
  std::error_code error;
  if (!fs::is_directory(folder_, error))
    throw std::runtime_error("exchange folder " + folder_ + " does not exist");
  for (const char* sub : {"/indata/control", "/outdata/control"}) {
    fs::create_directories(folder_ + sub, error);
    if (error)
      throw std::runtime_error("cannot create " + folder_ + sub + ": " + error.message());
  }
}

FolderTransport::~FolderTransport() {
  stop();
}

void FolderTransport::start(const HandlerFactory& makeHandler, AnsweringPools pools) {
  handler_ = makeHandler();
  // The poll pause is real time even when tests replace the process clock: it only paces the
  // scan and takes part in no rule.
  thread_ = std::thread([this, pools] {
    while (!stopping_) {
      scanOnce(handler_->handler(), pools);
      for (int waited = 0; waited < pollMilliseconds_ && !stopping_; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, pollMilliseconds_)));
    }
  });
}

void FolderTransport::stop() {
  stopping_ = true;
  if (thread_.joinable())
    thread_.join();
}

int FolderTransport::scanOnce(RequestHandler& here, AnsweringPools pools) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder_ + "/indata/control", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() != '.' && it->is_regular_file(error))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  int taken = 0;
  for (const std::string& name : names) {
    if (stopping_)
      break;  // the requests not yet claimed are left for the next start
    // Taking the control file away claims the request, so it is answered once.
    const std::string control = folder_ + "/indata/control/" + name;
    if (::unlink(control.c_str()) != 0)
      continue;
    ++taken;
    const std::optional<std::string> request = TakeExchangeRequest(folder_, name);
    if (!request) {
      ParsedRequest missing;
      missing.problem = "The request file is missing.";
      WriteExchangeReply(folder_, name, BuildReplyFrame(RefuseUnreadable(missing)));
      continue;
    }
    const std::optional<std::string> reply = AnswerOrQueue(
        *request, here, pools,
        [folder = folder_, name](std::string reply) { WriteExchangeReply(folder, name, reply); });
    if (reply)
      WriteExchangeReply(folder_, name, *reply);
  }
  return taken;
}

}  // namespace results_server
