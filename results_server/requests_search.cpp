// PATQ and DOCQ: a first search answers one patient or doctor (types 4 and 7) or a list
// (types 5 and 8); paging from a row of a list always answers a list.
//
// A patient is found by its code, or by the beginning of its name ("N" index, "SURNAME,
// GIVEN NAMES"), or by its date of birth ("D" index, "dd/mm/yyyy" with an optional name after
// it). Paging keys are what the gateway's list pages carry: the code of the first or last row,
// or for the "D" index the row's gender and date of birth, its name and its code, separated by
// blanks; beyond an end of the list, an empty key (before the first row) or one of 0xFF bytes
// (after the last).
#include "results_server/dates.h"
#include "results_server/requests_internal.h"

namespace results_server::detail {

namespace {

using talvenorchat::kReplyDoctorList;
using talvenorchat::kReplyOneDoctor;
using talvenorchat::kReplyOnePatient;
using talvenorchat::kReplyPatientList;

std::string ListName(const std::string& surname, const std::string& given,
                     const std::string& third) {
  std::string name = surname + ", " + given;
  if (!third.empty())
    name += " " + third;
  return name;
}

std::string JoinAddress(const std::vector<std::string>& lines) {
  std::string address;
  for (const std::string& line : lines) {
    if (!line.empty())
      address += (address.empty() ? "" : ", ") + line;
  }
  return address;
}

Cells OnePatient(const Context& context, const Patient& p) {
  Cells cells = StartReply("PATR", kReplyOnePatient);
  cells.push_back("11");  // 2: the cells of the record that follow
  cells.insert(cells.end(), {p.code, p.surname, p.givenNames, p.thirdName, p.address1, p.address2,
                             "", "", "", p.gender, ShownDate(p.birthDate)});
  return Finish(context, std::move(cells));
}

Cells PatientList(const Context& context, const std::vector<Patient>& patients, bool byBirthDate) {
  Cells cells = StartReply("PATR", kReplyPatientList);
  cells.push_back(std::to_string(2 + 4 * patients.size()));
  cells.push_back(byBirthDate ? "d" : "N");    // 3: the index the list runs in
  cells.push_back(context.request.fields[0]);  // 4: the key asked
  for (const Patient& p : patients) {
    cells.push_back(p.code);
    cells.push_back(ListName(p.surname, p.givenNames, p.thirdName));
    cells.push_back(p.gender + " " + ShownDate(p.birthDate));
    cells.push_back(JoinAddress({p.address1, p.address2}));
  }
  return Finish(context, std::move(cells));
}

// "M 12/03/1950 SMITH, John" or "12/03/1950 SMITH" or "12/03/1950": the date of birth and the
// name after it.
bool ReadBirthKey(const std::string& key, std::string& birthDate, std::string& nameKey) {
  std::string rest = Trim(key);
  std::size_t slash = rest.find('/');
  if (slash == std::string::npos)
    return false;
  const std::size_t wordStart = rest.rfind(' ', slash);
  rest = rest.substr(wordStart == std::string::npos ? 0 : wordStart + 1);
  const std::size_t blank = rest.find(' ');
  birthDate = StoredFromShownDate(rest.substr(0, blank));
  nameKey = blank == std::string::npos ? std::string() : NormalizeNameKey(rest.substr(blank + 1));
  return !birthDate.empty();
}

// A text whose first word is a date as dd/mm/yyyy.
bool BeginsWithDate(const std::string& text) {
  return !StoredFromShownDate(text.substr(0, text.find(' '))).empty();
}

// The position of a "D" index paging key: "F 03/02/1990 SMITH, Anna 2000001". Its last word is
// the row's code when it names a patient born on the key's date; the position is then that
// patient's, so that patients who share a name and date of birth page one by one. A key without
// the code ("F 03/02/1990 SMITH, Anna") stands after every patient of that name and date.
bool ReadBirthPosition(Store& store, const std::string& key, PatientPosition& position) {
  if (!ReadBirthKey(key, position.birthDate, position.nameKey))
    return false;
  const std::size_t blank = key.find_last_of(' ');
  if (blank == std::string::npos)
    return true;
  const std::optional<Patient> row = store.findPatient(Upper(key.substr(blank + 1)));
  if (row && row->birthDate == position.birthDate)
    position = PatientPosition{PatientNameKey(*row), row->birthDate, row->code};
  return true;
}

// The end a paging key stands beyond, when it names one: an empty key is before the first name
// (as a result list reads no position), a key of 0xFF bytes alone after the last. Names are
// compared byte by byte, so no key made of name bytes could stand beyond every name.
ListEnd ReadListEnd(const std::string& key) {
  if (key.empty())
    return ListEnd::BeforeFirst;
  if (key.find_first_not_of('\xFF') == std::string::npos)
    return ListEnd::AfterLast;
  return ListEnd::None;
}

Cells Refuse(const Context& context, int number, const std::string& what) {
  return ErrorReply(context.request, number, what, context.request.fields[0]);
}

}  // namespace

Cells AnswerPatientSearch(const Context& context) {
  const std::vector<std::string>& f = context.request.fields;
  const AccessResult access = RequireAccess(context, f[4]);
  if (!access.user)
    return access.refusal;
  const std::optional<PageDirection> direction = ReadDirection(f[1]);
  const std::string index = Upper(Trim(f[3]));
  if (!direction || (index != "" && index != "N" && index != "D"))
    return Refuse(context, kErrorMalformedRequest,
                  "The direction or index of the search cannot be read.");
  bool byBirthDate = index == "D";
  const int count = ReadReturnCount(f[2]);
  const std::string key = Trim(f[0]);
  const std::optional<Patient> byCode = context.store.findPatient(Upper(key));

  if (*direction == PageDirection::First) {
    if (byCode)
      return OnePatient(context, *byCode);
    // The search box takes a name, a code or a date of birth: a text that begins with a date
    // is searched by date of birth whichever index was chosen (names begin with a letter, so
    // by name it would match nothing).
    byBirthDate = byBirthDate || BeginsWithDate(key);
    std::int64_t matches = 0;
    std::vector<Patient> found;
    if (byBirthDate) {
      std::string birthDate, nameKey;
      if (!ReadBirthKey(key, birthDate, nameKey))
        return Refuse(context, kErrorNotFound, "Type a date of birth as dd/mm/yyyy.");
      found = context.store.patientsBornOn(birthDate, nameKey, count, &matches);
    } else {
      const std::string nameKey = NormalizeNameKey(key);
      matches = context.store.countPatientsByNamePrefix(nameKey);
      found = context.store.patientsByNamePrefix(nameKey, count);
    }
    if (matches == 0)
      return Refuse(context, kErrorNotFound, "No patient matches " + key + ".");
    if (matches == 1)
      return OnePatient(context, found.front());
    return PatientList(context, found, byBirthDate);
  }

  PatientPosition from;
  from.end = ReadListEnd(key);
  if (from.end != ListEnd::None) {
    // The position is the end itself.
  } else if (byCode) {
    from = PatientPosition{PatientNameKey(*byCode), byCode->birthDate, byCode->code};
  } else if (byBirthDate) {
    if (!ReadBirthPosition(context.store, key, from))
      return Refuse(context, kErrorBadPosition, "The position in the list cannot be read.");
  } else {
    from.nameKey = NormalizeNameKey(key);
  }
  return PatientList(
      context,
      context.store.patientPage(byBirthDate ? PatientOrder::ByBirthDate : PatientOrder::ByName,
                                from, *direction, count),
      byBirthDate);
}

namespace {

Cells OneDoctor(const Context& context, const Doctor& d) {
  Cells cells = StartReply("DOCR", kReplyOneDoctor);
  cells.push_back("12");  // 2: the cells of the record that follow
  cells.insert(cells.end(), {d.code, d.title, d.givenNames, d.surname, d.address1, d.address2,
                             d.providerCode, "", "", "", "", d.address3});
  return Finish(context, std::move(cells));
}

Cells DoctorList(const Context& context, const std::vector<Doctor>& doctors) {
  Cells cells = StartReply("DOCR", kReplyDoctorList);
  cells.push_back(std::to_string(2 + 4 * doctors.size()));
  cells.push_back("D");
  cells.push_back(context.request.fields[0]);
  for (const Doctor& d : doctors) {
    cells.push_back(d.code);
    cells.push_back(d.surname + ", " + d.givenNames);
    cells.push_back(d.providerCode);
    cells.push_back(JoinAddress({d.address1, d.address2, d.address3}));
  }
  return Finish(context, std::move(cells));
}

}  // namespace

Cells AnswerDoctorSearch(const Context& context) {
  const std::vector<std::string>& f = context.request.fields;
  const AccessResult access = RequireAccess(context, f[3]);
  if (!access.user)
    return access.refusal;
  const std::optional<PageDirection> direction = ReadDirection(f[1]);
  if (!direction)
    return Refuse(context, kErrorMalformedRequest, "The direction of the search cannot be read.");
  const int count = ReadReturnCount(f[2]);
  const std::string key = Trim(f[0]);
  const std::optional<Doctor> byCode = context.store.findDoctor(Upper(key));

  if (*direction == PageDirection::First) {
    if (byCode)
      return OneDoctor(context, *byCode);
    // An empty key matches every doctor: the whole list from its start.
    const std::string nameKey = NormalizeNameKey(key);
    const std::int64_t matches = context.store.countDoctorsByNamePrefix(nameKey);
    if (matches == 0)
      return Refuse(context, kErrorNotFound, "No doctor matches " + key + ".");
    const std::vector<Doctor> found = context.store.doctorsByNamePrefix(nameKey, count);
    if (matches == 1)
      return OneDoctor(context, found.front());
    return DoctorList(context, found);
  }
  const std::string fromKey =
      byCode ? NameKey(byCode->surname, byCode->givenNames) : NormalizeNameKey(key);
  const std::string fromCode = byCode ? byCode->code : std::string();
  return DoctorList(
      context, context.store.doctorPage(fromKey, fromCode, *direction, count, ReadListEnd(key)));
}

}  // namespace results_server::detail
