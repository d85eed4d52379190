// A demo database made from a fixed seed, so that every run makes the same patients, doctors
// and results: a few hundred patients, tens of doctors and thousands of results between 2021
// and 2025 (electrolytes, full blood count, liver function, lipids, thyroid, HbA1c), some
// abnormal, some still pending, and two users.
#pragma once

#include <cstdint>
#include <string>

#include "results_server/passwords.h"
#include "results_server/sqlite_db.h"
#include "results_server/store.h"

namespace results_server {

struct DemoUser {
  const char* name;
  const char* password;
  const char* fullName;
  const char* accessLevels;  // "," separated
  const char* allowedAddresses;
};

// The two documented demo users: an ordinary clinician (access level 3, who may also enter by
// address validation from 127.0.0.1) and a laboratory administrator (access level 9).
inline constexpr DemoUser kDemoUsers[2] = {
    {"clinician", "Clinician-2024", "Dr Casey Morgan", "3", "127.0.0.1"},
    {"labadmin", "LabAdmin-2024", "Alex Reid", "9", ""},
};

inline constexpr std::uint64_t kDemoSeed = 20240601;

struct DemoSize {
  int patients = 300;
  int doctors = 40;
};

// Creates a new database file; raises StoreError when the file exists or cannot be written,
// and removes a half-made file. Password hashes carry random salts, so they are the one part
// that differs between two runs.
void CreateDemoDatabase(const std::string& path, const PasswordCost& cost,
                        std::uint64_t seed = kDemoSeed, DemoSize size = {});

// Adds one patient or doctor, with the name key the searches use.
void InsertPatient(Database& db, const Patient& patient);
void InsertDoctor(Database& db, const Doctor& doctor);

}  // namespace results_server
