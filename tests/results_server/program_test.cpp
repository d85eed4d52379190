// The command line of results-server: clear messages and non-zero exits for what cannot work,
// the demo users in its help, a clean stop on SIGTERM and SIGINT, and the files it writes (keys,
// the demo database) with the permissions they need and nothing written through a planted link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "messages/access_data.h"
#include "messages/talvenorchatunit.h"
#include "platform/rtl/clock.h"
#include "tests/results_server/server_fixture.h"

namespace results_server {
namespace {

using testing::RunProgram;

// Each case runs the program as its own process. Status 2 goes with arguments that cannot be read
// or fall outside their range; status 1 goes with arguments that read correctly but name something
// the program cannot use, such as a missing file, a file that is not a database or nowhere to
// listen.
TEST(ProgramTest, RefusesWhatCannotWorkWithAMessageAndNonZeroExit) {
  testing::TempFolder folder;
  const std::string database = testing::CopyDemoDatabase(folder);
  { std::ofstream(folder.file("text.db")) << "not a database"; }
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  // The "no transport" case gives only --database, with neither --port nor --exchange-folder,
  // while every other case that should get past the arguments passes --port 0.
  const Case cases[] = {
      {"unknown option", {"--bogus"}, 2, "unknown option --bogus"},
      {"port not a number", {"--database", database, "--port", "http"}, 2, "--port needs a number"},
      {"port out of range", {"--database", database, "--port", "70000"}, 2, "between 0 and 65535"},
      {"missing value", {"--database"}, 2, "--database needs a value"},
      {"request time limit too short",
       {"--database", database, "--port", "0", "--request-timeout-ms", "0"},
       2,
       "--request-timeout-ms must be between 10 and 600000"},
      {"no hashing thread",
       {"--database", database, "--port", "0", "--hashing-threads", "0"},
       2,
       "--hashing-threads must be between 1 and 256"},
      {"hashing queue not a number",
       {"--database", database, "--port", "0", "--hashing-queue", "many"},
       2,
       "--hashing-queue needs a number"},
      {"no room in the hashing queue",
       {"--database", database, "--port", "0", "--hashing-queue", "0"},
       2,
       "--hashing-queue must be between 1 and 100000 (with 0 every logon would be answered "
       "busy)"},
      {"no database", {"--port", "0"}, 2, "--database FILE is required"},
      {"missing database",
       {"--database", folder.file("nothing.db"), "--port", "0"},
       1,
       "does not exist"},
      {"not a database",
       {"--database", folder.file("text.db"), "--port", "0"},
       1,
       "results-server: "},
      {"no transport", {"--database", database}, 1, "no transport"},
      {"missing exchange folder",
       {"--database", database, "--exchange-folder", folder.file("none")},
       1,
       "does not exist"},
      {"demo over an existing file", {"--init-demo", database}, 1, "already exists"},
  };
  // The message only has to appear somewhere in run.output, so wording around it may change
  // without breaking the test. The case's name is printed with any failure to show which row
  // failed.
  for (const Case& c : cases) {
    const testing::ProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
  }
}

TEST(ProgramTest, DamagedDatabaseIsRefusedAtStartWithAMessage) {
  testing::TempFolder folder;
  const std::string database = testing::CopyDemoDatabase(folder);
  {
    // Overwrite one whole page in the middle of the file, as a failing disk might.
    constexpr std::uintmax_t kPage = 4096;
    // pages counts whole 4096-byte pages, and more than four keeps the overwritten page well away
    // from the file's header. For a file of 40960 bytes, pages is 10, and 10 / 2 * 4096 puts the
    // garbage at offset 20480, the sixth page.
    const std::uintmax_t pages = std::filesystem::file_size(database) / kPage;
    ASSERT_GT(pages, 4u);
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(pages / 2 * kPage));
    // One whole page of a single repeated byte replaces the page's content. It does not change the
    // file's size.
    const std::string garbage(kPage, '\x5A');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(file.good());
  }
  // The damage must be found before the server starts answering. The output must name the damage
  // and the quick check, and it must never say "serving".
  const testing::ProgramRun run = RunProgram({"--database", database, "--port", "0"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("is damaged"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("quick check"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("serving"), std::string::npos) << run.output;
}

TEST(ProgramTest, PortInUseIsReportedAndTheFirstServerKeepsRunning) {
  testing::TempFolder folder;
  const std::string database = testing::CopyDemoDatabase(folder);
  // Port 0 lets the first server take any free port, which port() reports. The second server then
  // asks for exactly that port.
  testing::ServerProcess first({"--database", database, "--port", "0"});
  const std::string port = std::to_string(first.port());
  const testing::ProgramRun second = RunProgram({"--database", database, "--port", port});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.output.find("port " + port), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("in use"), std::string::npos) << second.output;
  // The failed second start must leave the first server running.
  EXPECT_TRUE(first.running());
}

// The help must list both demo users, each as "name / password".
TEST(ProgramTest, HelpNamesTheDemoUsers) {
  const testing::ProgramRun run = RunProgram({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("clinician / Clinician-2024"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("labadmin / LabAdmin-2024"), std::string::npos);
}

TEST(ProgramTest, StopsCleanlyOnTermAndInterrupt) {
  testing::TempFolder folder;
  const std::string database = testing::CopyDemoDatabase(folder);
  // The first run also passes --ports 0, and port() must still report a real port. Each server
  // must exit with status 0 on its signal.
  testing::ServerProcess terminated({"--database", database, "--port", "0", "--ports", "0"});
  EXPECT_GT(terminated.port(), 0);
  EXPECT_EQ(terminated.stop(SIGTERM), 0);
  testing::ServerProcess interrupted({"--database", database, "--port", "0"});
  EXPECT_EQ(interrupted.stop(SIGINT), 0);
  // A key file is made beside the database on first start and kept.
  std::ifstream key(database + ".key");
  // The key file is read after both servers have stopped. 64 hex characters hold 32 bytes, so the
  // key was written whole and kept across the second start.
  std::string hex;
  key >> hex;
  EXPECT_EQ(hex.size(), 64u);
}

TEST(ProgramTest, WritesThePublicKeyThatChecksItsAccessDataAndKeepsThePrivateKeyOwnerOnly) {
  testing::TempFolder folder;
  const std::string database = testing::CopyDemoDatabase(folder);
  const std::string publicKeyFile = folder.file("access.pub");
  // With --public-key the server writes the public half of its key to that file. The private key
  // beside the database must stay 0600.
  testing::ServerProcess server(
      {"--database", database, "--port", "0", "--public-key", publicKeyFile});
  ASSERT_GT(server.port(), 0);
  // Masking with 0777 keeps only the permission bits and drops the file-type bits that st_mode
  // also carries.
  struct stat keyStat {};
  ASSERT_EQ(::stat((database + ".key").c_str(), &keyStat), 0);
  EXPECT_EQ(keyStat.st_mode & 0777, 0600u);

  std::ifstream in(publicKeyFile);
  std::stringstream text;
  text << in.rdbuf();
  access_data::PublicKey publicKey{};
  ASSERT_TRUE(access_data::ReadKeyText(text.str(), publicKey)) << text.str();

  // A logon over TCP returns signed access data in cell 11. The key read from the public file
  // alone must be able to verify it.
  TMMessage logon;
  logon.FMsgType = talvenorchat::kUSERIDQ;
  logon.FUserName = "labadmin";
  logon.FPassword = "LabAdmin-2024";
  logon.FMessageID = "logon-1";
  const std::vector<std::string> reply = testing::ExchangeOverTcp(server.port(), logon);
  ASSERT_GT(reply.size(), 11u);
  std::string access = reply[11];
  EXPECT_EQ(access_data::CheckAccessData(access, publicKey, rtl::Now()).status,
            access_data::Status::Valid);
  // Swapping the last character between '0' and '1' changes the access data but not its length.
  // The check must then report Altered instead of Valid.
  access[access.size() - 1] = access.back() == '0' ? '1' : '0';
  EXPECT_EQ(access_data::CheckAccessData(access, publicKey, rtl::Now()).status,
            access_data::Status::Altered);
}

// Reads the whole file as bytes. If the file cannot be opened, the result comes back empty.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// lstat reports on a link itself, not on its target. Any failure gives 0, which matches none of
// the modes these tests expect.
unsigned Mode(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0u;
}

TEST(ProgramTest, PublicKeyIsNeverWrittenThroughALinkPlantedAtATemporaryName) {
  // A link at the name the key used to be written through, pointing at the database or at a
  // file only its owner may read: neither target changes in content or permissions.
  struct Case {
    const char* what;
    bool targetIsDatabase;
  };
  // Each case gets a fresh folder, so the two runs share no files.
  for (const Case& c :
       {Case{"link to the database", true}, Case{"link to a private file", false}}) {
    testing::TempFolder folder;
    const std::string database = testing::CopyDemoDatabase(folder);
    const std::string target = c.targetIsDatabase ? database : folder.file("private.txt");
    // Restricting the private target to its owner means that a write through the link would show
    // as a change of content or mode.
    if (!c.targetIsDatabase) {
      std::ofstream(target) << "owner only";
      ::chmod(target.c_str(), 0600);
    }
    const std::string before = FileText(target);
    const unsigned modeBefore = Mode(target);
    const std::string publicKeyFile = folder.file("access.pub");
    // The link is planted at publicKeyFile + ".new" before the server starts, so it already exists
    // when the server writes the key.
    ASSERT_EQ(::symlink(target.c_str(), (publicKeyFile + ".new").c_str()), 0);

    testing::ServerProcess server(
        {"--database", database, "--port", "0", "--public-key", publicKeyFile});
    ASSERT_GT(server.port(), 0) << c.what;
    EXPECT_EQ(FileText(target), before) << c.what;
    EXPECT_EQ(Mode(target), modeBefore) << c.what;
    // readlink does not add a terminator. The buffer therefore starts zeroed and one byte is held
    // back, and the link must still name the same target.
    char linked[4096] = {};
    ASSERT_GT(::readlink((publicKeyFile + ".new").c_str(), linked, sizeof linked - 1), 0) << c.what;
    EXPECT_EQ(std::string(linked), target) << c.what;
    // The key itself is in place, readable by the gateway's account as it is public.
    access_data::PublicKey publicKey{};
    EXPECT_TRUE(access_data::ReadKeyText(FileText(publicKeyFile), publicKey)) << c.what;
    // 0644 lets only the owner write the key while any account can read it.
    EXPECT_EQ(Mode(publicKeyFile), 0644u) << c.what;
    // No temporary file is left beside it.
    std::size_t files = 0;
    // The loop counts every entry whose name starts with "access.pub". The key and the planted
    // ".new" link account for two, and any leftover temporary file would raise the count.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      files += entry.path().filename().string().rfind("access.pub", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 2u) << c.what;  // the key and the planted link
  }
}

TEST(ProgramTest, DemoDatabaseAndItsJournalFilesAreOwnerOnly) {
  // The database holds password hashes: whatever the umask lets through, only its owner reads
  // it, and SQLite's journal files beside it follow the database's own permissions.
  testing::TempFolder folder;
  const std::string database = folder.file("demo.db");
  // Umask 022 alone would leave a new file readable by group and others, yet the database must
  // come out 0600. The old mask is restored straight after the run.
  const mode_t umaskBefore = ::umask(022);
  // --pwhash-ops 1 and --pwhash-mem 8192 lower the hashing cost used when the demo users are
  // created.
  const testing::ProgramRun made =
      RunProgram({"--init-demo", database, "--pwhash-ops", "1", "--pwhash-mem", "8192"}, 120000);
  ::umask(umaskBefore);
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(Mode(database), 0600u);

  // After one logon through the server, the -wal and -shm files must exist beside the database and
  // carry the same owner-only mode.
  testing::ServerProcess server({"--database", database, "--port", "0"});
  TMMessage logon;
  logon.FMsgType = talvenorchat::kUSERIDQ;
  logon.FUserName = "clinician";
  logon.FPassword = "Clinician-2024";
  ASSERT_GT(testing::ExchangeOverTcp(server.port(), logon).size(), 11u);
  // ASSERT stops the test for a missing journal file before its mode is read, because Mode would
  // report 0 for it.
  for (const char* journal : {"-wal", "-shm"}) {
    ASSERT_TRUE(std::filesystem::exists(database + journal)) << journal;
    EXPECT_EQ(Mode(database + journal), 0600u) << journal;
  }
  EXPECT_EQ(Mode(database + ".key"), 0600u);
}

}  // namespace
}  // namespace results_server
