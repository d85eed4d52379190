// The folder transport: the request goes into ComDirectory/indata/ (its control file after
// it), the reply is read from ComDirectory/outdata/ once its control file exists.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/KtStringManip.h"
#include "gateway/exchange/exchange_common.h"
#include "gateway/exchange/exchange_detail.h"
#include "gateway/gateway_state.h"
#include "gateway/log.h"
#include "gateway/slots.h"
#include "platform/fs/descriptor_io.h"
#include "platform/fs/folders.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/convert.h"
#include "platform/rtl/exceptions.h"
#include "platform/web/response.h"

namespace gateway::detail {

namespace {

// A failure to write or read an exchange file, with the system's message.
struct FileError {
  std::string message;
};

FileError fileError(const std::string& path) {
  return {path + ": " + std::strerror(errno)};
}

// An exchange file that cannot be opened for want of descriptors is no fault of the folder: the
// request ends with rtl::EOutOfResources, which asks the user to try again shortly.
void throwUnlessDescriptorsLeft(const std::string& path) {
  if (rtl::IsDescriptorShortage(errno))
    throw rtl::EOutOfResources(path + ": " + std::strerror(errno));
}

// Creates (or empties) the file and writes `bytes` into it.
void writeFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    throwUnlessDescriptorsLeft(path);
    throw fileError(path);
  }
  if (const int error = fsys::WriteAll(fd, bytes); error != 0) {
    ::close(fd);
    errno = error;
    throw fileError(path);
  }
  if (::close(fd) != 0)
    throw fileError(path);
}

// The file's bytes, at most `most` of them: a longer file is read only that far.
std::string readFile(const std::string& path, std::size_t most) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throwUnlessDescriptorsLeft(path);
    throw fileError(path);
  }
  std::string bytes;
  if (const int error = fsys::ReadAll(fd, bytes, most); error != 0) {
    ::close(fd);
    errno = error;
    throw fileError(path);
  }
  ::close(fd);
  return bytes;
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Deletes the reply and its control file when the reading step ends, whatever its outcome.
class ReplyFilesRemoval {
 public:
  ReplyFilesRemoval(std::string control, std::string reply)
      : control_(std::move(control)), reply_(std::move(reply)) {}
  ~ReplyFilesRemoval() {
    ::unlink(control_.c_str());
    ::unlink(reply_.c_str());
  }
  ReplyFilesRemoval(const ReplyFilesRemoval&) = delete;
  ReplyFilesRemoval& operator=(const ReplyFilesRemoval&) = delete;

 private:
  std::string control_;
  std::string reply_;
};

}  // namespace

ExchangeOutcome FolderExchange(TServiceinfo& slot, web::TWebResponse& response) {
  TGatewayState& state = GatewayState();
  TMMessage& message = slot.FMessage;
  const std::string& root = state.ComDirectory;
  if (!fsys::DirectoryExists(root)) {
    LogServerError("Comms directory does not exist.");
    response.SetContent("Communication Directory \"" + root + "\" Does not exist." +
                        message.FUserName);
    return {-1, false};
  }

  const std::int32_t number = AdvanceMessageNumber(state);
  const std::string name = StrAfter(NewMessageID(), ">") + rtl::IntToStr(number);
  for (const char* folder : {"indata/control", "outdata/control"}) {
    if (!fsys::DirectoryExists(root + folder))
      fsys::ForceDirectories(root + folder);
  }
  const std::string controlPath = root + "outdata/control/" + name;
  const std::string replyPath = root + "outdata/" + name;

  auto failed = [&](const FileError& error) {
    LogServerError("Directory Read/Write Error: " + error.message);
    response.SetContent("Error writing or reading communcations files.");
    return ExchangeOutcome{-1, false};
  };

  try {
    // This transport sends the identifier as the message holds it (empty after a slot reset).
    writeFile(root + "indata/" + name, message.BuildRequest());
    writeFile(root + "indata/control/" + name, " ");
  } catch (const FileError& error) {
    return failed(error);
  }

  const std::uint64_t start = rtl::TickCount();
  const std::uint64_t timeout = ExchangeTimeoutMs(slot, kFolderTimeoutMs);
  bool arrived = false;
  do {
    rtl::Sleep(kFolderPollMs);
    arrived = fileExists(controlPath);
  } while (!arrived && rtl::TickCount() - start <= timeout);
  if (!arrived) {
    LogServerError("Timeout.");
    response.SetContent("Timed Out waiting for response.");
    return {-1, false};
  }

  std::int32_t answer = 0;
  {
    const ReplyFilesRemoval removal(controlPath, replyPath);
    // One byte more than the limit is enough to know that a reply file is too large.
    const auto limit = static_cast<std::size_t>(state.ReplyLimit);
    std::string reply;
    try {
      reply = readFile(replyPath, limit + 1);
    } catch (const FileError& error) {
      return failed(error);
    }
    if (reply.empty()) {
      LogServerError("No data in Returned file.");
      response.SetContent("Empty Message returned from Results Server.");
      return {-1, false};
    }
    ReplyAllowance allowance(state.ReplyLimit);
    for (const char byte : reply) {
      if (!allowance.take(byte))
        return GiveUpOversizedReply(state, message);
      answer = message.AddReplyChar(byte);
      if (answer == talvenorchat::kReplyComplete || answer < 0)
        break;
    }
  }

  if (state.ConfirmMesgIds && message.FReply.size() >= 2 &&
      message.FReply.back() != message.FMessageID)
    LogWrongMessageId(state);
  return {answer, true};
}

}  // namespace gateway::detail
