// The fixed catalogue the demo database is made from: procedures and their tests with units
// and reference values, and the name and street lists of the made-up people.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace results_server::demo {

struct TestSpec {
  const char* code;
  const char* name;
  const char* units;
  double low, high;  // reference range
  double criticalLow, criticalHigh;
  double mean, spread;  // of made-up values
  int decimals;
};

struct ProcedureSpec {
  const char* code;
  const char* description;
  const char* department;
  int weight;  // how often it is requested, relative to the others
  std::vector<TestSpec> tests;
};

const std::vector<ProcedureSpec>& Procedures();

extern const std::vector<std::string_view> kSurnames;
extern const std::vector<std::string_view> kMaleNames;
extern const std::vector<std::string_view> kFemaleNames;
extern const std::vector<std::string_view> kStreets;
extern const std::vector<std::string_view> kSuburbs;

}  // namespace results_server::demo
