// Small templates for the gateway's pages that name themselves and show, between "[[" and
// "]]", what the tests look at; a test writes them into its own templates folder.
#pragma once

#include <filesystem>
#include <string>

#include "tests/gateway/gateway_sandbox.h"

namespace mainroad {

// Shown("X") gives "[[X=<#X>]]": the "[[X=" and "]]" stay fixed, so whatever replaces the "<#X>"
// tag sits between them and ShownValue can read it back.
inline std::string Shown(const std::string& tag) {
  return "[[" + tag + "=<#" + tag + ">]]";
}

inline void WriteTestTemplates(const std::filesystem::path& folder) {
  // Fields that almost every page shows; the two error pages leave them out and show only the
  // error fields.
  const std::string common = Shown("SESSIONID") + Shown("ACCESS") + Shown("UName");
  const std::string patient =
      Shown("URCODE") + Shown("PTNAME") + Shown("ADDRESS") + Shown("PTDOB") + Shown("PTGENDER");
  const std::string doctor = Shown("DOCCODE") + Shown("DOCNAME") + Shown("DOCADDRESS");
  const std::string report = Shown("PTRESULT") + Shown("VIEWINGDETAILS") + Shown("COLLECTIONDATE") +
                             Shown("REPORTEDDATE") + Shown("ONLINEDATE") + Shown("PRIMARYRESULT") +
                             Shown("DOCPROV") + Shown("METHOD") + Shown("buttondata");
  // The same fragments recur across pages, so a test can read a field by tag without caring which
  // of the pages answered.
  const std::pair<const char*, std::string> pages[] = {
      {"enquiry.htm", common + Shown("PTRESULT") + Shown("SCRIPTS") + Shown("WEBSERVER") +
                          Shown("SEARCHTEXT") + Shown("SEARCHNOTICE") + Shown("ROWSPERPAGE")},
      {"password.htm", common + Shown("PTRESULT")},
      {"comms_error.htm", Shown("ERRORNUM") + Shown("ERRORDESC")},
      {"enquiry_error.htm", Shown("ERRORNUM") + Shown("ERRORDESC") + Shown("MESGTYPE")},
      {"resultstable.htm", common + patient + Shown("buttondata") + Shown("PTRESULTLIST")},
      {"ipresultstable.htm", common + patient + Shown("buttondata") + Shown("PTRESULTLIST")},
      {"Doctable.htm", common + doctor + Shown("buttondata") + Shown("DOCRESULTLIST")},
      {"enquiryandtable.htm", common + Shown("buttondata") + Shown("PTLIST")},
      {"enquiryanddoctable.htm", common + Shown("buttondata") + Shown("DOCLIST")},
      {"resultspage.htm", common + patient + doctor + report},
      {"ipresultspage.htm", common + patient + doctor + report},
      {"graphpagenew.htm", common + Shown("PTRESULT")},
  };
  // Each body starts with "PAGE:" and the file name on a line of its own, which PageName reads
  // back.
  for (const auto& [name, body] : pages)
    gateway_test::WriteText(folder / name, std::string("PAGE:") + name + "\n" + body + "\n");
}

// The page a test template answered with; empty for any other answer.
inline std::string PageName(const std::string& body) {
  // rfind from position 0 tests only the prefix, so a body that holds "PAGE:" anywhere later still
  // gives an empty name.
  if (body.rfind("PAGE:", 0) != 0)
    return std::string();
  // Takes the text between the five-character prefix and the first newline, e.g.
  // "PAGE:password.htm\n..." gives "password.htm"; with no newline, npos minus 5 is huge and the
  // rest of the body is taken.
  return body.substr(5, body.find('\n') - 5);
}

// What a test template showed for `tag`.
inline std::string ShownValue(const std::string& body, const std::string& tag) {
  // The "=" stops a tag from matching a longer one that starts with it, e.g. "DOC" against
  // "[[DOCCODE=".
  const std::string open = "[[" + tag + "=";
  // Only the first occurrence counts if a page shows a tag more than once.
  const std::size_t at = body.find(open);
  // An absent tag and a tag shown as empty both give an empty string.
  if (at == std::string::npos)
    return std::string();
  const std::size_t from = at + open.size();
  // A value that itself contains "]]" is cut there; with no closing "]]" the rest of the body is
  // returned.
  return body.substr(from, body.find("]]", from) - from);
}

}  // namespace mainroad
