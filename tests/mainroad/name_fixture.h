// Fixture records added to the demo database for the list tests: patients and doctors whose
// surnames begin with windows-1252 letters above the ASCII range (Ö 0xD6, É 0xC9, Å 0xC5,
// ÿ 0xFF), which sort after every ASCII name when names compare byte by byte, and a patient
// and a doctor without results.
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

// A patient and a doctor that have no results.
constexpr const char* kPatientWithoutResults = "2000099";
constexpr const char* kDoctorWithoutResults = "D999";

// How many patients and doctors the fixture adds: one of each for every surname, and the two
// without results.
constexpr std::size_t kFixturePatients = std::size(kHighByteSurnames) + 1;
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
