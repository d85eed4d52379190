// A gateway set up in a temporary folder for one test: a fresh process state, the library
// path <folder>/scripts/lab/Corvane7.so with its configuration beside it, the log file, the
// templates and the registration folder inside the temporary folder. The previous state comes
// back when the sandbox ends.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "gateway/gateway_state.h"
#include "platform/rtl/clock.h"

namespace gateway_test {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvane-gw-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class GatewaySandbox {
 public:
  // `extraConfig` lines come first, so that they win over the sandbox's own lines.
  explicit GatewaySandbox(const std::string& extraConfig = "", bool writeConfig = true) {
    previous_ = gateway::ReplaceGatewayStateForTests(std::make_unique<TGatewayState>());
    const fs::path lab = folder_.path() / "scripts" / "lab";
    fs::create_directories(lab);
    fs::create_directories(templates());
    fs::create_directories(folder_.path() / "register");
    if (writeConfig) {
      WriteText(lab / "Corvane7.dat",
                extraConfig + "templates=" + templates().string() + "/\r\n" +
                    "logfile=" + logFile().string() + "\r\n" +
                    "secureusers=" + (folder_.path() / "register").string() + "\r\n" +
                    "protocol=http\r\nwebserver=www.example.test\r\ncorvaneroot=/corvane\r\n");
    }
    gateway::EnsureGatewaySetUp(GatewayState(), (lab / "Corvane7.so").string());
  }
  ~GatewaySandbox() { gateway::ReplaceGatewayStateForTests(std::move(previous_)); }
  GatewaySandbox(const GatewaySandbox&) = delete;
  GatewaySandbox& operator=(const GatewaySandbox&) = delete;

  const fs::path& root() const { return folder_.path(); }
  fs::path templates() const { return folder_.path() / "templates"; }
  fs::path logFile() const { return folder_.path() / "corvane.log.htm"; }
  TGatewayState& state() { return GatewayState(); }

 private:
  TempFolder folder_;
  std::unique_ptr<TGatewayState> previous_;
};

// A clock that runs 4000 times faster than real time and whose sleeps return at once, moving
// it on instead: a 45-second wait passes in about 11 ms. For tests of time limits only; tests
// that must not time out use rtl::ManualClock.
class AcceleratedClock {
 public:
  static constexpr double kFactor = 4000;

  explicit AcceleratedClock(rtl::TDateTime start) : state_(std::make_shared<State>()) {
    state_->start = start;
    state_->realStart = std::chrono::steady_clock::now();
    std::shared_ptr<State> s = state_;
    rtl::setClock([s] { return s->now(); });
    rtl::setSleep([s](unsigned ms) { s->sleptMs.fetch_add(ms); });
  }
  ~AcceleratedClock() {
    rtl::setClock(nullptr);
    rtl::setSleep(nullptr);
  }
  AcceleratedClock(const AcceleratedClock&) = delete;
  AcceleratedClock& operator=(const AcceleratedClock&) = delete;

  std::uint64_t sleptMilliseconds() const { return state_->sleptMs.load(); }

 private:
  struct State {
    rtl::TDateTime start = 0;
    std::chrono::steady_clock::time_point realStart;
    std::atomic<std::uint64_t> sleptMs{0};
    rtl::TDateTime now() const {
      const double realMs =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - realStart)
              .count();
      return start + (realMs * kFactor + static_cast<double>(sleptMs.load())) / 86400000.0;
    }
  };
  std::shared_ptr<State> state_;
};

// A fixed point in time for tests: 14 December 2026 10:20:30.
inline constexpr rtl::TDateTime kTestStart = 46370.0 + (10 * 3600 + 20 * 60 + 30) / 86400.0;

}  // namespace gateway_test
