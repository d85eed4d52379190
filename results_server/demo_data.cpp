/*
 * Builds a new demo results database from one seeded SplitMix64 generator. It creates the schema,
 * then inside one transaction inserts the procedure and test catalogue, the demo users, the
 * made-up doctors, and each made-up patient followed at once by that patient's result history.
 * Every random value comes from the same Random object in a fixed order, so adding, removing or
 * reordering a draw anywhere changes all data made after it. Result ids rise from 100001 across
 * all patients, and a failed fill removes the new file with its -wal and -shm companions.
 */
#include "results_server/demo_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/rtl/datetime.h"
#include "results_server/dates.h"
#include "results_server/demo_catalogue.h"
#include "results_server/report_text.h"
#include "results_server/sqlite_db.h"
#include "results_server/store.h"

namespace results_server {

namespace {

using demo::ProcedureSpec;
using demo::TestSpec;

// SplitMix64: fully defined arithmetic, so the same seed makes the same data on every build.
class Random {
 public:
  // The state starts at the seed, and each draw adds a fixed constant and mixes the sum, so any
  // output depends only on the seed and how many draws came before it.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives a value in [0, n) by remainder, so n must be above zero, and pick needs a non-empty list
  // for the same reason.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // Keeps the top 53 bits and divides by 2^53, giving a double in [0, 1) with every value exactly
  // representable.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  // A standard normal draw (Box-Muller).
  double normal() {
    // u is kept above zero so that log(u) stays finite, and the cosine factor is 2π times v.
    const double u = std::max(unit(), 1e-12), v = unit();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
  }

 private:
  std::uint64_t state_;
};

// Sample days are drawn from this span with both ends included.
const rtl::TDateTime kFirstDay = rtl::EncodeDate(2021, 1, 4);
const rtl::TDateTime kLastDay = rtl::EncodeDate(2025, 12, 19);

std::string FormatValue(double value, int decimals) {
  char text[32];
  // Rounds to the given number of places: 5 with decimals 1 gives "5.0", and 0.456 with 2 gives
  // "0.46".
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Digits(Random& random, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i)
    digits.push_back(static_cast<char>('0' + random.below(10)));
  return digits;
}

void InsertCatalogue(Database& db) {
  for (const ProcedureSpec& procedure : demo::Procedures()) {
    db.prepare("INSERT INTO procedures (code, description, department) VALUES (?1, ?2, ?3)")
        .bind(1, procedure.code)
        .bind(2, procedure.description)
        .bind(3, procedure.department)
        .run();
    // Positions count from 1 in the catalogue's order of tests.
    int position = 0;
    for (const TestSpec& test : procedure.tests) {
      db.prepare(
            "INSERT INTO tests (code, name, units, reference1, reference2, reference3, reference4) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
          .bind(1, test.code)
          .bind(2, test.name)
          .bind(3, test.units)
          .bind(4, FormatValue(test.low, test.decimals))
          .bind(5, FormatValue(test.high, test.decimals))
          .bind(6, FormatValue(test.criticalLow, test.decimals))
          .bind(7, FormatValue(test.criticalHigh, test.decimals))
          .run();
      db.prepare(
            "INSERT INTO procedure_tests (procedure_code, position, test_code) VALUES (?1, ?2, ?3)")
          .bind(1, procedure.code)
          .bind(2, static_cast<std::int64_t>(++position))
          .bind(3, test.code)
          .run();
    }
  }
}

// Each user gets a fresh hash at the given cost and the same fixed expiry date.
void InsertUsers(Database& db, const PasswordCost& cost) {
  for (const DemoUser& user : kDemoUsers) {
    db.prepare(
          "INSERT INTO users (name, full_name, password_hash, access_levels, password_expires, "
          "allowed_addresses) "
          "VALUES (?1, ?2, ?3, ?4, '2030-12-31', ?5)")
        .bind(1, user.name)
        .bind(2, user.fullName)
        .bind(3, HashPassword(user.password, cost))
        .bind(4, user.accessLevels)
        .bind(5, user.allowedAddresses)
        .run();
  }
}

std::vector<Doctor> MakeDoctors(Random& random, int count) {
  std::vector<Doctor> doctors;
  for (int i = 1; i <= count; ++i) {
    char code[16];
    // Zero-pads to three digits, so i = 7 gives "D007".
    std::snprintf(code, sizeof code, "D%03d", i);
    const bool male = random.below(2) == 0;
    Doctor d;
    d.code = code;
    d.title = "Dr";
    d.givenNames = std::string(random.pick(male ? demo::kMaleNames : demo::kFemaleNames));
    d.surname = std::string(random.pick(demo::kSurnames));
    // Six random digits followed by two capital letters, eight characters in all.
    d.providerCode = Digits(random, 6) + static_cast<char>('A' + random.below(26)) +
                     static_cast<char>('A' + random.below(26));
    const std::string town(random.pick(demo::kSuburbs));
    // Keeps the suburb text up to its first space, or all of it when there is none, because find
    // then returns npos.
    d.address1 = town.substr(0, town.find(' ')) + " Medical Centre";
    d.address2 =
        std::to_string(1 + random.below(300)) + " " + std::string(random.pick(demo::kStreets));
    d.address3 = std::string(random.pick(demo::kSuburbs));
    doctors.push_back(d);
  }
  return doctors;
}

std::vector<Patient> MakePatients(Random& random, int count) {
  std::vector<Patient> patients;
  for (int i = 1; i <= count; ++i) {
    Patient p;
    // Codes run 1000001, 1000002 and so on, one per patient, so they never repeat.
    p.code = std::to_string(1000000 + i);
    const bool male = random.below(2) == 0;
    const auto& names = male ? demo::kMaleNames : demo::kFemaleNames;
    p.surname = std::string(random.pick(demo::kSurnames));
    p.givenNames = std::string(random.pick(names));
    // Three draws in ten give a third name, which is taken from the same sex's name list.
    p.thirdName = random.below(10) < 3 ? std::string(random.pick(names)) : std::string();
    p.address1 =
        std::to_string(1 + random.below(250)) + " " + std::string(random.pick(demo::kStreets));
    p.address2 = std::string(random.pick(demo::kSuburbs));
    p.gender = male ? "M" : "F";
    // The birth date falls between 1 Jan 1930 and 90 × 365 days later.
    p.birthDate = StoreDate(rtl::EncodeDate(1930, 1, 1) + random.below(90 * 365));
    patients.push_back(p);
  }
  return patients;
}

// Weighted choice: with weights 3 and 1 the total is 4, so draws 0 to 2 return the first procedure
// and draw 3 returns the second.
const ProcedureSpec& PickProcedure(Random& random) {
  const auto& procedures = demo::Procedures();
  int total = 0;
  for (const ProcedureSpec& p : procedures)
    total += p.weight;
  int draw = random.below(total);
  for (const ProcedureSpec& p : procedures) {
    if (draw < p.weight)
      return p;
    draw -= p.weight;
  }
  return procedures.front();
}

TestDefinition Definition(const TestSpec& test) {
  return TestDefinition{
      test.code,
      test.name,
      test.units,
      {FormatValue(test.low, test.decimals), FormatValue(test.high, test.decimals),
       FormatValue(test.criticalLow, test.decimals),
       FormatValue(test.criticalHigh, test.decimals)}};
}

// One planned sample, kept until all of a patient's samples are drawn and sorted.
struct PendingResult {
  rtl::TDateTime sampledAt;
  const ProcedureSpec* procedure;
  const Doctor* doctor;
};

void InsertPatientResults(Database& db, Random& random, const Patient& patient,
                          const std::vector<Doctor>& doctors, std::int64_t& nextId) {
  const Doctor& usualDoctor = random.pick(doctors);
  // Each patient sits a little above or below the average of each test, so a history drifts
  // around its own level and now and then leaves the reference range.
  std::map<std::string, double> level;
  // Each patient gets between 5 and 35 results.
  const int count = 5 + random.below(31);
  std::vector<PendingResult> planned;
  for (int i = 0; i < count; ++i) {
    // Minutes from 07:00 to 16:59, later turned into a fraction of a day by dividing by 1440.
    const double minutes = 7 * 60 + random.below(10 * 60);
    // The day offset includes kLastDay itself because of the + 1.
    const rtl::TDateTime day = kFirstDay + random.below(static_cast<int>(kLastDay - kFirstDay) + 1);
    planned.push_back(PendingResult{day + minutes / 1440.0, &PickProcedure(random),
                                    random.below(10) < 8 ? &usualDoctor : &random.pick(doctors)});
  }
  // Sorting before ids are handed out makes a patient's ids rise with sampling time.
  std::sort(planned.begin(), planned.end(), [](const PendingResult& a, const PendingResult& b) {
    return a.sampledAt < b.sampledAt;
  });

  for (const PendingResult& plan : planned) {
    const std::int64_t id = nextId++;
    // Samples in the last ten days of the span are pending six times in ten, and older ones only
    // two times in a hundred.
    const bool recent = plan.sampledAt > kLastDay - 10;
    const bool validated = !(recent ? random.below(10) < 6 : random.below(100) < 2);
    ReportInput report;
    report.resultId = id;
    report.patient = patient;
    report.doctor = *plan.doctor;
    report.procedure =
        Procedure{plan.procedure->code, plan.procedure->description, plan.procedure->department};
    report.sampledAt = StoreDateTime(plan.sampledAt);
    // Reported 4 to 30 whole hours after sampling and put online five minutes after that.
    const rtl::TDateTime reportedAt = plan.sampledAt + (4 + random.below(27)) / 24.0;
    report.reportedAt = StoreDateTime(reportedAt);
    report.onlineAt = StoreDateTime(reportedAt + 5.0 / 1440.0);
    report.validated = validated;
    bool abnormal = false;
    for (const TestSpec& test : plan.procedure->tests) {
      auto found = level.find(test.code);
      if (found == level.end())
        found = level.emplace(test.code, test.mean + test.spread * 0.8 * random.normal()).first;
      ReportLine line{Definition(test), {}, {}};
      // A pending result has only some of its values yet.
      if (validated || random.below(2) == 0) {
        const double scale = std::pow(10.0, test.decimals);
        double value = found->second + test.spread * 0.6 * random.normal();
        // The floor is one unit in the last shown place, so with decimals 1 no value goes below
        // 0.1 and none is zero or negative.
        value = std::max(value, 1.0 / scale);
        line.value = FormatValue(std::round(value * scale) / scale, test.decimals);
        // The flag is judged on the value as printed, so 5.04 shown as "5.0" is compared as 5.0
        // against the range.
        const double shown = std::stod(line.value);
        line.flag = shown > test.high ? "H" : (shown < test.low ? "L" : "");
        abnormal = abnormal || !line.flag.empty();
      }
      report.lines.push_back(line);
    }
    if (abnormal)
      report.comment = "Results outside the reference range are flagged H (high) or L (low).";

    // Parameters 8 and 9 are bound on both branches below before the statement runs.
    Statement& insert = db.prepare(
        "INSERT INTO results (id, patient_code, doctor_code, procedure_code, sampled_at, "
        "validated, report_html, "
        "viewed_at, viewed_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    insert.bind(1, id)
        .bind(2, patient.code)
        .bind(3, plan.doctor->code)
        .bind(4, plan.procedure->code)
        .bind(5, report.sampledAt)
        .bind(6, static_cast<std::int64_t>(validated ? 1 : 0))
        .bind(7, BuildReportBody(report));
    if (validated && random.below(10) < 7) {
      // Viewed one day plus 0 to 47 hours after sampling, always by the first demo user.
      insert.bind(8, StoreDateTime(plan.sampledAt + 1 + random.below(48) / 24.0))
          .bind(9, kDemoUsers[0].name);
    } else {
      insert.bindNull(8).bindNull(9);
    }
    insert.run();
    // Only lines that have a value get a result_values row; a pending line without one appears
    // only in the report body.
    for (const ReportLine& line : report.lines) {
      if (line.value.empty())
        continue;
      db.prepare(
            "INSERT INTO result_values (result_id, test_code, value, flag) VALUES (?1, ?2, ?3, ?4)")
          .bind(1, id)
          .bind(2, line.test.code)
          .bind(3, line.value)
          .bind(4, line.flag)
          .run();
    }
  }
}

void Fill(Database& db, const PasswordCost& cost, std::uint64_t seed, DemoSize size) {
  Random random(seed);
  // The schema is created before the transaction opens, and all inserts then share that single
  // transaction.
  Store::CreateSchema(db);
  Transaction transaction(db);
  InsertCatalogue(db);
  InsertUsers(db, cost);
  const std::vector<Doctor> doctors = MakeDoctors(random, size.doctors);
  for (const Doctor& d : doctors)
    InsertDoctor(db, d);
  // One counter shared by all patients keeps result ids unique across the whole database.
  std::int64_t nextId = 100001;
  for (const Patient& p : MakePatients(random, size.patients)) {
    InsertPatient(db, p);
    InsertPatientResults(db, random, p, doctors, nextId);
  }
  transaction.commit();
}

}  // namespace

// Stores the name key from PatientNameKey next to the raw fields so that searches can use it.
void InsertPatient(Database& db, const Patient& p) {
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
      .bind(9, PatientNameKey(p))
      .run();
}

// The name key comes from the surname and given names only, not from the title.
void InsertDoctor(Database& db, const Doctor& d) {
  db.prepare(
        "INSERT INTO doctors (code, title, given_names, surname, provider_code, address1, "
        "address2, address3, name_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
      .bind(1, d.code)
      .bind(2, d.title)
      .bind(3, d.givenNames)
      .bind(4, d.surname)
      .bind(5, d.providerCode)
      .bind(6, d.address1)
      .bind(7, d.address2)
      .bind(8, d.address3)
      .bind(9, NameKey(d.surname, d.givenNames))
      .run();
}

void CreateDemoDatabase(const std::string& path, const PasswordCost& cost, std::uint64_t seed,
                        DemoSize size) {
  // Set only after the constructor succeeds, so a file that already existed, and made CreateNew
  // fail, is never removed.
  bool created = false;
  try {
    Database db(path, Database::Mode::CreateNew);
    created = true;
    Fill(db, cost, seed, size);
  } catch (...) {
    if (created) {
      std::remove(path.c_str());
      std::remove((path + "-wal").c_str());
      std::remove((path + "-shm").c_str());
    }
    // Rethrows the original exception after the clean-up, so callers still see the real error.
    throw;
  }
}

}  // namespace results_server
