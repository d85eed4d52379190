// Fixture records added to the demo database for the list tests: patients and doctors whose
// surnames begin with windows-1252 letters above the ASCII range (Ö 0xD6, É 0xC9, Å 0xC5,
// ÿ 0xFF), which sort after every ASCII name when names compare byte by byte; patients who share
// a name, gender and date of birth (twins in the date-of-birth index, as a duplicate
// registration looks); and a patient and a doctor without results.
#pragma once

#include <iterator>
#include <string>

#include "results_server/demo_data.h"
#include "tests/mainroad/harness.h"

namespace mainroad {

// The surnames of the fixture, one for each letter above the ASCII range.
constexpr const char* kHighByteSurnames[] = {
    "\xD6"
    "STBERG",
    "\xC9"
    "TIENNE",
    "\xC5"
    "BERG",
    "\xFF"
    "STAD"};

// The date of birth the fixture's high-byte patients share, as the search page takes it.
constexpr const char* kFixtureBirthDate = "03/02/1990";

// The twins: the first high-byte patient (ÖSTBERG, Anna, F) and as many more of the same name,
// gender and date of birth, numbered from 2000101.
constexpr int kBirthDateTwins = 14;
constexpr int kFirstAddedTwin = 2000101;

// Patients born on the fixture's date whose names sort in front of the twins' (with ÅBERG and
// ÉTIENNE, 38 of them), so that a list opened by that date has a page boundary among the twins
// at every rows-per-page count offered (10, 20, 50: after the 40th and the 50th row).
constexpr int kBornBeforeTheTwins = 36;
constexpr int kFirstBornBeforeTheTwins = 2000201;

// A patient and a doctor that have no results.
constexpr const char* kPatientWithoutResults = "2000099";
constexpr const char* kDoctorWithoutResults = "D999";

// How many patients and doctors the fixture adds: one of each for every surname, the twins and
// those born before them, and the two without results.
constexpr std::size_t kFixturePatients =
    std::size(kHighByteSurnames) + (kBirthDateTwins - 1) + kBornBeforeTheTwins + 1;
// How many patients the fixture has born on its date.
constexpr std::size_t kBornOnFixtureDate =
    std::size(kHighByteSurnames) + (kBirthDateTwins - 1) + kBornBeforeTheTwins;
constexpr std::size_t kFixtureDoctors = std::size(kHighByteSurnames) + 1;

inline void AddNameFixture(const std::string& databasePath) {
  using results_server::Database;
  using results_server::Patient;
  results_server::Database db(databasePath, Database::Mode::OpenExisting);
  const auto addDoctor = [&db](const std::string& code, const std::string& surname,
                               const std::string& given) {
    results_server::InsertDoctor(db, {code, "Dr", given, surname, "123456AB", "Fixture Clinic",
                                      "1 Test Street", "Testville"});
  };
  int n = 0;
  for (const char* surname : kHighByteSurnames) {
    ++n;
    results_server::InsertPatient(db, Patient{std::to_string(2000000 + n), surname, "Anna", "",
                                              "1 Test Street", "Testville", "F", "1990-02-03"});
    addDoctor("D9" + std::to_string(10 + n), surname, "Bo");
  }
  for (int twin = 0; twin < kBirthDateTwins - 1; ++twin)
    results_server::InsertPatient(
        db, Patient{std::to_string(kFirstAddedTwin + twin), kHighByteSurnames[0], "Anna", "",
                    "1 Test Street", "Testville", "F", "1990-02-03"});
  for (int i = 0; i < kBornBeforeTheTwins; ++i)
    results_server::InsertPatient(
        db, Patient{std::to_string(kFirstBornBeforeTheTwins + i), "SAMEDAY",
                    "Guest " + std::string(i < 9 ? "0" : "") + std::to_string(i + 1), "",
                    "3 Test Street", "Testville", "M", "1990-02-03"});
  results_server::InsertPatient(db, Patient{kPatientWithoutResults, "NORESULTS", "Nora", "",
                                            "2 Test Street", "Testville", "F", "1985-05-05"});
  addDoctor(kDoctorWithoutResults, "IDLE", "Ivy");
}

// A test suite's results server over the demo database with the fixture above, and a gateway
// over it, started once for the whole suite. `Base` is the GoogleTest fixture to build on.
template <class Base>
class WithNameFixture : public Base {
 protected:
  static void SetUpTestSuite() {
    server_ = new ResultsServer(AddNameFixture);
    gateway_ = new Gateway(server_->port());
  }
  static void TearDownTestSuite() {
    delete gateway_;
    gateway_ = nullptr;
    delete server_;
    server_ = nullptr;
  }
  static inline ResultsServer* server_ = nullptr;
  static inline Gateway* gateway_ = nullptr;
};

}  // namespace mainroad
