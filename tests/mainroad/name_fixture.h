// Fixture records added to the demo database for the list tests: patients and doctors whose
// surnames begin with windows-1252 letters above the ASCII range (Ö 0xD6, É 0xC9, Å 0xC5,
// ÿ 0xFF), which sort after every ASCII name when names compare byte by byte, and a patient
// and a doctor without results.
#pragma once

#include <iterator>
#include <string>

#include "results_server/sqlite_db.h"
#include "results_server/store.h"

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
  const auto addPatient = [&db](const Patient& p) {
    db.prepare(
          "INSERT INTO patients (code, surname, given_names, third_name, address1, address2, "
          "gender, birth_date, name_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        .bind(1, p.code)
        .bind(2, p.surname)
        .bind(3, p.givenNames)
        .bind(4, p.thirdName)
        .bind(5, p.address1)
        .bind(6, p.address2)
        .bind(7, p.gender)
        .bind(8, p.birthDate)
        .bind(9, results_server::PatientNameKey(p))
        .run();
  };
  const auto addDoctor = [&db](const std::string& code, const std::string& surname,
                               const std::string& given) {
    db.prepare(
          "INSERT INTO doctors (code, title, given_names, surname, provider_code, address1, "
          "address2, address3, name_key) VALUES (?1, 'Dr', ?2, ?3, '123456AB', 'Fixture Clinic', "
          "'1 Test Street', 'Testville', ?4)")
        .bind(1, code)
        .bind(2, given)
        .bind(3, surname)
        .bind(4, results_server::NameKey(surname, given))
        .run();
  };
  int n = 0;
  for (const char* surname : kHighByteSurnames) {
    ++n;
    addPatient(Patient{std::to_string(2000000 + n), surname, "Anna", "", "1 Test Street",
                       "Testville", "F", "1990-02-03"});
    addDoctor("D9" + std::to_string(10 + n), surname, "Bo");
  }
  addPatient(Patient{kPatientWithoutResults, "NORESULTS", "Nora", "", "2 Test Street", "Testville",
                     "F", "1985-05-05"});
  addDoctor(kDoctorWithoutResults, "IDLE", "Ivy");
}

}  // namespace mainroad
