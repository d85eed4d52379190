// The laboratory store in one SQLite file: users, patients, doctors, procedures and their
// tests, results with their test values and reports. Every query is a prepared statement with
// bound values. One Store is one connection; each worker thread keeps its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results_server/sqlite_db.h"

namespace results_server {

struct User {
  std::string name;
  std::string fullName;
  std::string passwordHash;
  std::vector<int> accessLevels;
  std::string passwordExpires;  // "YYYY-MM-DD"
  std::vector<std::string> allowedAddresses;
};

struct Patient {
  std::string code;
  std::string surname;
  std::string givenNames;
  std::string thirdName;
  std::string address1;
  std::string address2;
  std::string gender;     // "M" or "F"
  std::string birthDate;  // "YYYY-MM-DD"
};

struct Doctor {
  std::string code;
  std::string title;
  std::string givenNames;
  std::string surname;
  std::string providerCode;
  std::string address1;
  std::string address2;
  std::string address3;
};

struct Procedure {
  std::string code;
  std::string description;
  std::string department;
};

struct TestDefinition {
  std::string code;
  std::string name;
  std::string units;
  std::string reference[4];  // low, high (normal range); critical low, critical high
};

// One row of a result list with the other party named.
struct ResultRow {
  std::int64_t id = 0;
  std::string procedureCode;
  std::string procedureDescription;
  std::string department;
  std::string sampledAt;  // "YYYY-MM-DD HH:MM"
  std::string viewedAt;   // empty when not viewed
  std::string otherCode;
  std::string otherName;
  bool graphable = false;
};

struct ResultDetail {
  std::int64_t id = 0;
  std::string patientCode;
  std::string procedureCode;
  std::string sampledAt;
  bool validated = false;
  std::string reportHtml;  // the report up to its viewing details
  std::string viewedAt;
  std::string viewedBy;
};

// Where a list page starts: nothing (first page) or the row next to which it continues.
enum class PageDirection { First, Next, Previous };

// A position beyond one end of a name list: before its first name or after its last, whatever
// bytes the names hold.
enum class ListEnd { None, BeforeFirst, AfterLast };

// The position of a patient in one of its two orders.
struct PatientPosition {
  std::string nameKey;          // upper-case "SURNAME,GIVEN NAMES"
  std::string birthDate;        // used by the birth-date order
  std::string code;             // empty when only the name and date are known
  ListEnd end = ListEnd::None;  // when set, the position is that end and the rest is not read
};

enum class PatientOrder { ByName, ByBirthDate };

struct ResultPosition {
  std::string sampledAt;
  std::int64_t id = 0;
};

enum class ResultOwner { Patient, Doctor };

// Revocations of access data; times are "yyyymmddhhnnss".
struct PasswordChangeRecord {
  std::string userName;
  std::string accessFrom;  // access data of the user issued before this is refused
};
struct LoggedOffGrant {
  std::string grantKey;
  std::string validUntil;
};

// A test of a procedure with one value per result of a patient's history, oldest first.
struct GraphSeries {
  TestDefinition test;
  std::vector<std::string> values;  // one per point; empty where the result has none
};

struct GraphData {
  std::vector<std::string> pointDates;  // "YYYY-MM-DD HH:MM", oldest first
  std::vector<GraphSeries> series;      // only tests with two or more values in the history
};

class Store {
 public:
  // Opens an existing database file; raises StoreError when it is missing or not a store.
  explicit Store(const std::string& path);
  Database& database() { return db_; }

  // Creates the tables in an empty database (WAL journal).
  static void CreateSchema(Database& db);
  // Creates the tables of the access revocations where they are missing (store_access.cpp).
  static void CreateAccessTables(Database& db);

  std::optional<User> findUser(const std::string& name);
  // Stores a new password hash and expiry; false when the user does not exist.
  bool setPassword(const std::string& name, const std::string& hash, const std::string& expires);
  // Moves the expiry of the user's password ("YYYY-MM-DD"); false when the user does not exist.
  bool setPasswordExpiry(const std::string& name, const std::string& expires);

  std::optional<Patient> findPatient(const std::string& code);
  std::int64_t countPatientsByNamePrefix(const std::string& prefix);
  std::vector<Patient> patientsByNamePrefix(const std::string& prefix, int limit);
  std::vector<Patient> patientsBornOn(const std::string& birthDate, const std::string& namePrefix,
                                      int limit, std::int64_t* count);
  std::vector<Patient> patientPage(PatientOrder order, const PatientPosition& from,
                                   PageDirection direction, int limit);

  std::optional<Doctor> findDoctor(const std::string& code);
  std::int64_t countDoctorsByNamePrefix(const std::string& prefix);
  std::vector<Doctor> doctorsByNamePrefix(const std::string& prefix, int limit);
  std::vector<Doctor> doctorPage(const std::string& fromNameKey, const std::string& fromCode,
                                 PageDirection direction, int limit,
                                 ListEnd fromEnd = ListEnd::None);

  std::vector<ResultRow> resultPage(ResultOwner owner, const std::string& ownerCode,
                                    const ResultPosition* from, PageDirection direction, int limit);
  std::optional<ResultDetail> findResult(std::int64_t id);
  // Records the first viewing of a result; later viewings keep the first. Callers record only
  // viewings of validated results.
  void markViewed(std::int64_t id, const std::string& user, const std::string& when);
  // The newest `mostPoints` validated results of the patient's procedure, and the tests that
  // hold a value in two or more results of its whole history.
  GraphData graphData(const std::string& patientCode, const std::string& procedureCode,
                      std::size_t mostPoints);

  std::vector<Procedure> procedures(const std::vector<std::string>& codes);

  // Access revocations (store_access.cpp). A password change is recorded in the transaction
  // that stores the new password; a later change of the same user keeps the later time.
  std::vector<PasswordChangeRecord> passwordChanges();
  void recordPasswordChange(const std::string& userName, const std::string& accessFrom);
  // The log offs of grants still valid at `validAt`.
  std::vector<LoggedOffGrant> loggedOffGrants(const std::string& validAt);
  // Records a log off and forgets those of grants whose validity ended before `now`.
  void recordLogOff(const std::string& grantKey, const std::string& validUntil,
                    const std::string& now);

 private:
  Database db_;
};

// Upper-case sort key "SURNAME,GIVEN NAMES" of a patient or doctor name.
std::string NameKey(const std::string& surname, const std::string& givenNames);
// A patient's key: the third name part counts as one more given name.
std::string PatientNameKey(const Patient& patient);

}  // namespace results_server
