/*
 * Holds fixed demo data: procedures with their result rows, and lists of surnames, given names,
 * streets and suburbs. Procedures() builds its table on the first call and hands out the same
 * object on every later call; the lists are ready-made vectors at namespace scope.
 */
#include "results_server/demo_catalogue.h"

namespace results_server::demo {

namespace {
// Texts are 8-bit windows-1252, as the gateway's pages are: B5 is the micro sign.
constexpr const char* kMicromolesPerLitre = "\xB5mol/L";
}  // namespace

// A function-local static is built once, on the first call, and its initialization is thread-safe
// from C++11 on. The reference returned stays valid for the rest of the program.
const std::vector<ProcedureSpec>& Procedures() {
  // Six procedures, each given as a code, a name, a section text, one number and its rows. Each
  // row holds a code, a name, a unit and seven numbers, filled into the aggregate in declaration
  // order. ELEC has 6 rows, FBC 5, LFT 7, LIPID 4, TFT 2 and HBA1C 1. The CREAT and BILI units
  // hold a lone byte B5, which is not valid UTF-8 on its own.
  static const std::vector<ProcedureSpec> procedures = {
      {"ELEC",
       "Electrolytes, Urea and Creatinine",
       "BIOCHEMISTRY",
       30,
       {{"NA", "Sodium", "mmol/L", 135, 145, 120, 160, 140, 3.5, 0},
        {"K", "Potassium", "mmol/L", 3.5, 5.2, 2.5, 6.5, 4.3, 0.45, 1},
        {"CL", "Chloride", "mmol/L", 95, 110, 80, 120, 102, 3.5, 0},
        {"HCO3", "Bicarbonate", "mmol/L", 22, 32, 15, 40, 26, 2.5, 0},
        {"UREA", "Urea", "mmol/L", 3.0, 8.0, 1.0, 30.0, 5.5, 1.6, 1},
        {"CREAT", "Creatinine", kMicromolesPerLitre, 60, 110, 30, 500, 85, 16, 0}}},
      {"FBC",
       "Full Blood Count",
       "HAEMATOLOGY",
       30,
       {{"HB", "Haemoglobin", "g/L", 115, 165, 70, 200, 140, 13, 0},
        {"WCC", "White Cell Count", "x10^9/L", 4.0, 11.0, 1.0, 30.0, 7.0, 1.9, 1},
        {"PLT", "Platelets", "x10^9/L", 150, 400, 50, 1000, 260, 65, 0},
        {"HCT", "Haematocrit", "L/L", 0.36, 0.47, 0.20, 0.60, 0.42, 0.03, 2},
        {"MCV", "Mean Cell Volume", "fL", 80, 100, 60, 120, 90, 4.5, 0}}},
      {"LFT",
       "Liver Function Tests",
       "BIOCHEMISTRY",
       20,
       {{"BILI", "Bilirubin", kMicromolesPerLitre, 2, 20, 1, 100, 10, 4.5, 0},
        {"ALP", "Alkaline Phosphatase", "U/L", 30, 110, 10, 500, 75, 22, 0},
        {"GGT", "Gamma GT", "U/L", 5, 50, 1, 500, 28, 13, 0},
        {"ALT", "Alanine Aminotransferase", "U/L", 5, 40, 1, 500, 24, 10, 0},
        {"AST", "Aspartate Aminotransferase", "U/L", 5, 35, 1, 500, 22, 7.5, 0},
        {"ALB", "Albumin", "g/L", 35, 50, 20, 60, 42, 3.5, 0},
        {"TP", "Total Protein", "g/L", 60, 80, 40, 100, 70, 4.5, 0}}},
      {"LIPID",
       "Lipid Studies",
       "BIOCHEMISTRY",
       8,
       {{"CHOL", "Cholesterol", "mmol/L", 3.5, 5.5, 2.0, 10.0, 5.0, 0.8, 1},
        {"TRIG", "Triglycerides", "mmol/L", 0.5, 2.0, 0.2, 10.0, 1.4, 0.5, 1},
        {"HDL", "HDL Cholesterol", "mmol/L", 1.0, 2.5, 0.5, 4.0, 1.4, 0.3, 1},
        {"LDL", "LDL Cholesterol", "mmol/L", 1.5, 3.5, 0.5, 8.0, 3.0, 0.7, 1}}},
      {"TFT",
       "Thyroid Function Tests",
       "BIOCHEMISTRY",
       7,
       {{"TSH", "TSH", "mU/L", 0.4, 4.0, 0.05, 20, 1.8, 0.8, 2},
        {"FT4", "Free T4", "pmol/L", 10, 20, 5, 40, 15, 2.2, 1}}},
      {"HBA1C",
       "Glycated Haemoglobin",
       "BIOCHEMISTRY",
       5,
       {{"A1C", "HbA1c", "%", 4.0, 6.0, 3.0, 15.0, 5.6, 0.8, 1}}},
  };
  return procedures;
}

// Sixty upper-case surnames, whose string_view entries point at string literals that last for the
// whole program. These vectors are built during static initialization, so unlike Procedures() they
// cannot be counted on from another file's static initializer.
const std::vector<std::string_view> kSurnames = {
    "SMITH",    "JONES",    "WILLIAMS", "BROWN",    "WILSON", "TAYLOR", "JOHNSON", "WHITE",
    "MARTIN",   "ANDERSON", "THOMPSON", "NGUYEN",   "THOMAS", "WALKER", "HARRIS",  "LEE",
    "RYAN",     "ROBINSON", "KELLY",    "KING",     "DAVIS",  "WRIGHT", "EVANS",   "ROBERTS",
    "GREEN",    "HALL",     "WOOD",     "JACKSON",  "CLARKE", "PATEL",  "KHAN",    "LEWIS",
    "JAMES",    "PHILLIPS", "MITCHELL", "CAMPBELL", "YOUNG",  "TURNER", "ALLEN",   "MORRIS",
    "COOK",     "BELL",     "COOPER",   "RICHARDS", "WARD",   "MURPHY", "STEWART", "WATSON",
    "BAKER",    "HUGHES",   "EDWARDS",  "PARKER",   "CHEN",   "WONG",   "O'BRIEN", "MCDONALD",
    "SMITHERS", "BRENNAN",  "FRASER",   "GRAHAM"};

// Thirty given names in mixed case, unlike the surnames.
const std::vector<std::string_view> kMaleNames = {
    "James",  "John",    "Robert", "Michael", "William", "David", "Richard", "Joseph",
    "Thomas", "Charles", "Peter",  "Andrew",  "Mark",    "Paul",  "Steven",  "Daniel",
    "George", "Edward",  "Brian",  "Kevin",   "Jason",   "Ryan",  "Matthew", "Anthony",
    "Samuel", "Oliver",  "Liam",   "Noah",    "Jack",    "Henry"};

// Thirty names, as many as kMaleNames.
const std::vector<std::string_view> kFemaleNames = {
    "Mary",  "Patricia", "Jennifer", "Linda",     "Elizabeth", "Barbara", "Susan",   "Jessica",
    "Sarah", "Karen",    "Nancy",    "Lisa",      "Margaret",  "Sandra",  "Ashley",  "Emily",
    "Donna", "Michelle", "Carol",    "Amanda",    "Melissa",   "Deborah", "Rebecca", "Laura",
    "Helen", "Chloe",    "Olivia",   "Charlotte", "Ruby",      "Grace"};

// Eighteen street names.
const std::vector<std::string_view> kStreets = {
    "High Street", "Station Road", "Church Lane",  "Park Avenue",  "Victoria Road", "George Street",
    "King Street", "Queen Street", "Mill Lane",    "Bridge Road",  "Hill Crescent", "Elm Grove",
    "Oak Drive",   "Beach Road",   "River Parade", "Garden Place", "Albert Street", "Main Road"};

// Fourteen texts, each a place name followed by a four-digit number; the numbers run from 4300 to
// 4313 in order.
const std::vector<std::string_view> kSuburbs = {
    "Springfield 4300", "Riverside 4301", "Hillcrest 4302", "Brookvale 4303", "Lakeside 4304",
    "Northgate 4305",   "Eastwood 4306",  "Westbury 4307",  "Southport 4308", "Fairview 4309",
    "Greenhill 4310",   "Kingston 4311",  "Ashford 4312",   "Bayview 4313"};

}  // namespace results_server::demo
