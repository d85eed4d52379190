#include "results_server/store.h"

#include <cctype>
#include <optional>
#include <sstream>

namespace results_server {

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE users (
  name TEXT PRIMARY KEY COLLATE NOCASE,
  full_name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  access_levels TEXT NOT NULL,          -- whole numbers separated by ","
  password_expires TEXT NOT NULL,       -- YYYY-MM-DD
  allowed_addresses TEXT NOT NULL DEFAULT ''  -- addresses separated by ","
);
CREATE TABLE patients (
  code TEXT PRIMARY KEY,
  surname TEXT NOT NULL,
  given_names TEXT NOT NULL,
  third_name TEXT NOT NULL,
  address1 TEXT NOT NULL,
  address2 TEXT NOT NULL,
  gender TEXT NOT NULL,
  birth_date TEXT NOT NULL,
  name_key TEXT NOT NULL
);
CREATE INDEX patients_by_name ON patients(name_key, code);
CREATE INDEX patients_by_birth ON patients(birth_date, name_key, code);
CREATE TABLE doctors (
  code TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  given_names TEXT NOT NULL,
  surname TEXT NOT NULL,
  provider_code TEXT NOT NULL,
  address1 TEXT NOT NULL,
  address2 TEXT NOT NULL,
  address3 TEXT NOT NULL,
  name_key TEXT NOT NULL
);
CREATE INDEX doctors_by_name ON doctors(name_key, code);
CREATE TABLE procedures (
  code TEXT PRIMARY KEY,
  description TEXT NOT NULL,
  department TEXT NOT NULL
);
CREATE TABLE tests (
  code TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  units TEXT NOT NULL,
  reference1 TEXT NOT NULL,
  reference2 TEXT NOT NULL,
  reference3 TEXT NOT NULL,
  reference4 TEXT NOT NULL
);
CREATE TABLE procedure_tests (
  procedure_code TEXT NOT NULL REFERENCES procedures(code),
  position INTEGER NOT NULL,
  test_code TEXT NOT NULL REFERENCES tests(code),
  PRIMARY KEY (procedure_code, position)
);
CREATE TABLE results (
  id INTEGER PRIMARY KEY,
  patient_code TEXT NOT NULL REFERENCES patients(code),
  doctor_code TEXT NOT NULL REFERENCES doctors(code),
  procedure_code TEXT NOT NULL REFERENCES procedures(code),
  sampled_at TEXT NOT NULL,             -- YYYY-MM-DD HH:MM
  validated INTEGER NOT NULL,
  report_html TEXT NOT NULL,            -- the report up to its viewing details
  viewed_at TEXT,
  viewed_by TEXT
);
CREATE INDEX results_by_patient ON results(patient_code, sampled_at, id);
CREATE INDEX results_by_doctor ON results(doctor_code, sampled_at, id);
CREATE INDEX results_by_history ON results(patient_code, procedure_code, sampled_at);
CREATE TABLE result_values (
  result_id INTEGER NOT NULL REFERENCES results(id),
  test_code TEXT NOT NULL REFERENCES tests(code),
  value TEXT NOT NULL,
  flag TEXT NOT NULL,                   -- "", "H" or "L"
  PRIMARY KEY (result_id, test_code)
);
)sql";

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    if (!item.empty())
      items.push_back(item);
  }
  return items;
}

std::vector<int> ParseLevels(const std::string& text) {
  std::vector<int> levels;
  for (const std::string& item : SplitList(text)) {
    try {
      levels.push_back(std::stoi(item));
    } catch (const std::exception&) {
      // A level that is not a number grants nothing.
    }
  }
  return levels;
}

// The smallest text greater than every text beginning with the prefix, compared byte by byte:
// the prefix less its trailing 0xFF bytes with its last byte raised by one. None (no upper
// bound) when the prefix is empty or all 0xFF, as for a windows-1252 "ÿ".
std::optional<std::string> PrefixEnd(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF)
    prefix.pop_back();
  if (prefix.empty())
    return std::nullopt;
  prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

// Binds the end of the prefix range (or NULL, no bound) to `index` of a condition written
// "(?N IS NULL OR name_key < ?N)".
Statement& BindPrefixEnd(Statement& statement, int index, const std::string& prefix) {
  if (const std::optional<std::string> end = PrefixEnd(prefix))
    return statement.bind(index, *end);
  return statement.bindNull(index);
}

constexpr const char* kPatientColumns =
    "code, surname, given_names, third_name, address1, address2, gender, birth_date";

Patient ReadPatient(const Statement& row) {
  return Patient{row.text(0), row.text(1), row.text(2), row.text(3),
                 row.text(4), row.text(5), row.text(6), row.text(7)};
}

std::vector<Patient> ReadPatients(Statement& statement) {
  std::vector<Patient> patients;
  while (statement.step())
    patients.push_back(ReadPatient(statement));
  statement.reset();
  return patients;
}

constexpr const char* kDoctorColumns =
    "code, title, given_names, surname, provider_code, address1, address2, address3";

std::vector<Doctor> ReadDoctors(Statement& statement) {
  std::vector<Doctor> doctors;
  while (statement.step()) {
    doctors.push_back(Doctor{statement.text(0), statement.text(1), statement.text(2),
                             statement.text(3), statement.text(4), statement.text(5),
                             statement.text(6), statement.text(7)});
  }
  statement.reset();
  return doctors;
}

}  // namespace

std::string NameKey(const std::string& surname, const std::string& givenNames) {
  std::string key = surname + "," + givenNames;
  for (char& c : key)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

std::string PatientNameKey(const Patient& patient) {
  return NameKey(patient.surname, patient.thirdName.empty()
                                      ? patient.givenNames
                                      : patient.givenNames + " " + patient.thirdName);
}

Store::Store(const std::string& path) : db_(path, Database::Mode::OpenExisting) {
  // Every worker has its own connection and so its own page cache; the operating system
  // already caches the file once for all of them. A small cache each keeps the server's memory
  // bounded by the number of workers rather than growing towards 2 MB a worker as requests
  // reach more of the database.
  db_.exec("PRAGMA cache_size = -256");
  // A file that is not a store (or is damaged) fails here rather than on the first request.
  Statement& probe =
      db_.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'results'");
  const bool hasTables = probe.step() && probe.integer(0) == 1;
  probe.reset();
  if (!hasTables)
    throw StoreError(path + " is not a results database");
}

void Store::CreateSchema(Database& db) {
  db.exec("PRAGMA journal_mode = WAL");
  db.exec(kSchema);
  CreateAccessTables(db);
}

std::optional<User> Store::findUser(const std::string& name) {
  Statement& q = db_.prepare(
      "SELECT name, full_name, password_hash, access_levels, password_expires, allowed_addresses "
      "FROM users WHERE name = ?1");
  q.bind(1, name);
  std::optional<User> user;
  if (q.step()) {
    user = User{q.text(0), q.text(1),           q.text(2), ParseLevels(q.text(3)),
                q.text(4), SplitList(q.text(5))};
  }
  q.reset();
  return user;
}

bool Store::setPassword(const std::string& name, const std::string& hash,
                        const std::string& expires) {
  Statement& q =
      db_.prepare("UPDATE users SET password_hash = ?2, password_expires = ?3 WHERE name = ?1");
  q.bind(1, name).bind(2, hash).bind(3, expires);
  q.run();
  q.reset();
  return db_.changes() == 1;
}

bool Store::setPasswordExpiry(const std::string& name, const std::string& expires) {
  Statement& q = db_.prepare("UPDATE users SET password_expires = ?2 WHERE name = ?1");
  q.bind(1, name).bind(2, expires);
  q.run();
  q.reset();
  return db_.changes() == 1;
}

std::optional<Patient> Store::findPatient(const std::string& code) {
  Statement& q =
      db_.prepare(std::string("SELECT ") + kPatientColumns + " FROM patients WHERE code = ?1");
  q.bind(1, code);
  std::optional<Patient> patient;
  if (q.step())
    patient = ReadPatient(q);
  q.reset();
  return patient;
}

std::int64_t Store::countPatientsByNamePrefix(const std::string& prefix) {
  Statement& q = db_.prepare(
      "SELECT count(*) FROM patients WHERE name_key >= ?1 AND (?2 IS NULL OR name_key < ?2)");
  q.bind(1, prefix);
  BindPrefixEnd(q, 2, prefix);
  const std::int64_t count = q.step() ? q.integer(0) : 0;
  q.reset();
  return count;
}

std::vector<Patient> Store::patientsByNamePrefix(const std::string& prefix, int limit) {
  Statement& q =
      db_.prepare(std::string("SELECT ") + kPatientColumns +
                  " FROM patients WHERE name_key >= ?1 AND (?2 IS NULL OR name_key < ?2) "
                  "ORDER BY name_key, code LIMIT ?3");
  q.bind(1, prefix).bind(3, static_cast<std::int64_t>(limit));
  BindPrefixEnd(q, 2, prefix);
  return ReadPatients(q);
}

std::vector<Patient> Store::patientsBornOn(const std::string& birthDate,
                                           const std::string& namePrefix, int limit,
                                           std::int64_t* count) {
  Statement& c = db_.prepare(
      "SELECT count(*) FROM patients WHERE birth_date = ?1 AND name_key >= ?2 AND (?3 IS NULL OR "
      "name_key < ?3)");
  c.bind(1, birthDate).bind(2, namePrefix);
  BindPrefixEnd(c, 3, namePrefix);
  *count = c.step() ? c.integer(0) : 0;
  c.reset();
  Statement& q = db_.prepare(
      std::string("SELECT ") + kPatientColumns +
      " FROM patients WHERE birth_date = ?1 AND name_key >= ?2 AND (?3 IS NULL OR name_key < ?3) "
      "ORDER BY name_key, code LIMIT ?4");
  q.bind(1, birthDate).bind(2, namePrefix).bind(4, static_cast<std::int64_t>(limit));
  BindPrefixEnd(q, 3, namePrefix);
  return ReadPatients(q);
}

namespace {

// The condition of a page that starts beyond `end` and moves `next` (or back): every row when
// it moves away from that end, none when it moves further beyond it; `bounded` when the
// position is a row's keys.
std::optional<const char*> EndCondition(ListEnd end, bool next, const char* bounded) {
  if (end == ListEnd::None)
    return bounded;
  if ((end == ListEnd::AfterLast) == next)
    return std::nullopt;
  return "1";
}

}  // namespace

std::vector<Patient> Store::patientPage(PatientOrder order, const PatientPosition& from,
                                        PageDirection direction, int limit) {
  // Next pages continue after the position in the order of the index; previous pages are
  // answered nearest first (the gateway turns them round). A position known only by its name
  // (and date), without its code, stands after every row of that name, so neither way repeats
  // the row it names; the list pages give the code, so that patients of the same name and date
  // of birth page one by one. Keys compare byte by byte
  // (the stored text's binary order), so a position beyond an end is given as that end rather
  // than as a key: no byte a name holds then sorts outside it.
  const bool next = direction != PageDirection::Previous;
  const std::string code = from.code.empty() && next ? std::string("\xFF") : from.code;
  const bool byName = order == PatientOrder::ByName;
  const std::optional<const char*> condition =
      EndCondition(from.end, next,
                   byName ? (next ? "(name_key, code) > (?1, ?3)" : "(name_key, code) < (?1, ?3)")
                          : (next ? "(birth_date, name_key, code) > (?2, ?1, ?3)"
                                  : "(birth_date, name_key, code) < (?2, ?1, ?3)"));
  if (!condition)
    return {};
  std::string sql = std::string("SELECT ") + kPatientColumns + " FROM patients WHERE " +
                    *condition + " ORDER BY ";
  if (byName)
    sql += next ? "name_key, code" : "name_key DESC, code DESC";
  else
    sql += next ? "birth_date, name_key, code" : "birth_date DESC, name_key DESC, code DESC";
  sql += " LIMIT ?4";
  Statement& q = db_.prepare(sql);
  q.bind(1, from.nameKey)
      .bind(2, from.birthDate)
      .bind(3, code)
      .bind(4, static_cast<std::int64_t>(limit));
  return ReadPatients(q);
}

std::optional<Doctor> Store::findDoctor(const std::string& code) {
  Statement& q =
      db_.prepare(std::string("SELECT ") + kDoctorColumns + " FROM doctors WHERE code = ?1");
  q.bind(1, code);
  std::vector<Doctor> found = ReadDoctors(q);
  if (found.empty())
    return std::nullopt;
  return found.front();
}

std::int64_t Store::countDoctorsByNamePrefix(const std::string& prefix) {
  Statement& q = db_.prepare(
      "SELECT count(*) FROM doctors WHERE name_key >= ?1 AND (?2 IS NULL OR name_key < ?2)");
  q.bind(1, prefix);
  BindPrefixEnd(q, 2, prefix);
  const std::int64_t count = q.step() ? q.integer(0) : 0;
  q.reset();
  return count;
}

std::vector<Doctor> Store::doctorsByNamePrefix(const std::string& prefix, int limit) {
  Statement& q = db_.prepare(std::string("SELECT ") + kDoctorColumns +
                             " FROM doctors WHERE name_key >= ?1 AND (?2 IS NULL OR name_key < ?2) "
                             "ORDER BY name_key, code LIMIT ?3");
  q.bind(1, prefix).bind(3, static_cast<std::int64_t>(limit));
  BindPrefixEnd(q, 2, prefix);
  return ReadDoctors(q);
}

std::vector<Doctor> Store::doctorPage(const std::string& fromNameKey, const std::string& fromCode,
                                      PageDirection direction, int limit, ListEnd fromEnd) {
  const bool next = direction != PageDirection::Previous;
  const std::string code = fromCode.empty() && next ? std::string("\xFF") : fromCode;
  const std::optional<const char*> condition = EndCondition(
      fromEnd, next, next ? "(name_key, code) > (?1, ?2)" : "(name_key, code) < (?1, ?2)");
  if (!condition)
    return {};
  Statement& q = db_.prepare(
      std::string("SELECT ") + kDoctorColumns + " FROM doctors WHERE " + *condition +
      (next ? " ORDER BY name_key, code" : " ORDER BY name_key DESC, code DESC") + " LIMIT ?3");
  q.bind(1, fromNameKey).bind(2, code).bind(3, static_cast<std::int64_t>(limit));
  return ReadDoctors(q);
}

std::vector<Procedure> Store::procedures(const std::vector<std::string>& codes) {
  std::vector<Procedure> found;
  if (codes.empty()) {
    Statement& q =
        db_.prepare("SELECT code, description, department FROM procedures ORDER BY code");
    while (q.step())
      found.push_back(Procedure{q.text(0), q.text(1), q.text(2)});
    q.reset();
    return found;
  }
  for (const std::string& code : codes) {
    Statement& q =
        db_.prepare("SELECT code, description, department FROM procedures WHERE code = ?1");
    q.bind(1, code);
    if (q.step())
      found.push_back(Procedure{q.text(0), q.text(1), q.text(2)});
    q.reset();
  }
  return found;
}

}  // namespace results_server
