// After a whole run through every page at debug level 10 (logons right and wrong, searches,
// lists, reports, graph page, chart, paging, user information, password change, security code
// and registration, procedures), neither "/showerrors", "/showBusy" nor the saved log file holds
// any password, access token, access text, security code or session stamp that the run used, nor
// any name, address, birth date, unit record code or report value of the patients it saw.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/corvaneencrypt.h"
#include "tests/gateway/gateway_sandbox.h"
#include "tests/hostile/system.h"
#include "tests/security/ack_tool.h"

namespace hostile {
namespace {

// Every gateway action below is this prefix plus its name, as in kGateway +
// "setlog?debuglevel=10".
const std::string kGateway = "/scripts/Corvane7.so/";

// Every value of the hidden fields named `name` in a page.
std::vector<std::string> AllFieldValues(const std::string& page, const std::string& name) {
  std::vector<std::string> values;
  // Matches only the exact spelling name="X" value=" with no blanks; fields written with blanks
  // around "=" are left to SpacedFieldValues.
  const std::string key = "name=\"" + name + "\" value=\"";
  // Each search restarts one past the last match, so a page that carries the same field in several
  // forms yields one value per form, duplicates included.
  for (std::size_t at = page.find(key); at != std::string::npos; at = page.find(key, at + 1)) {
    const std::size_t from = at + key.size();
    // The value runs to the next double quote, or to the end of the page if none follows;
    // HtmlUnescape turns entities back so the value is compared in plain text.
    values.push_back(HtmlUnescape(page.substr(from, page.find('"', from) - from)));
  }
  return values;
}

// Every value of the form fields named `name`, written with or without blanks around "=".
std::vector<std::string> SpacedFieldValues(const std::string& page, const std::string& name) {
  // The name goes into the pattern as it stands, so it must hold no regex metacharacters; icase
  // also lets spellings such as NAME = "X" Value = "..." match.
  const std::regex field("name\\s*=\\s*\"" + name + "\"\\s*value\\s*=\\s*\"([^\"]*)\"",
                         std::regex::icase);
  std::vector<std::string> values;
  // Group 1 is the quoted value; an empty value is kept here but is skipped later by the
  // four-character floor.
  for (auto it = std::sregex_iterator(page.begin(), page.end(), field);
       it != std::sregex_iterator(); ++it)
    values.push_back(HtmlUnescape((*it)[1].str()));
  return values;
}

// The text between `open` and the next `close` in a page; empty when it has none.
std::string Between(const std::string& page, const std::string& open, const std::string& close) {
  // When close is missing, find gives npos and substr takes the rest of the page; for example "<p
  // class=\"primary\">5.2</p>" with those two marks gives "5.2".
  const std::size_t from = page.find(open);
  if (from == std::string::npos)
    return "";
  const std::size_t start = from + open.size();
  return page.substr(start, page.find(close, start) - start);
}

// Every reply is handed through seen, which fills two sets: secrets (passwords, stamps, tokens,
// codes, the cookie) and patientDetails. At the end, none of either may appear in the diagnostic
// pages or the log file.
class SecretsRun : public ::testing::Test {
 protected:
  // Remembers the stamps, tokens and patient details a page carries and answers it.
  Reply seen(const Reply& reply) {
    for (const std::string& stamp : AllFieldValues(reply.body, "SESSIONID"))
      addStamp(stamp);
    for (const std::string& token : AllFieldValues(reply.body, "ACCESS"))
      addToken(token);
    // Patient fields may be written with blanks around "=", hence the regex reader rather than
    // AllFieldValues.
    for (const char* field : {"URCODE", "PTNAME", "PTSURNAME", "PTGIVENNAMES", "PTDOB", "ADDRESS"})
      for (const std::string& value : SpacedFieldValues(reply.body, field))
        patientDetails.insert(value);
    // The report: its primary result and every line of the result text that holds a value.
    patientDetails.insert(Between(reply.body, "<p class=\"primary\">", "</p>"));
    const std::string report = Between(reply.body, "<div class=\"report\">", "</div>");
    // The report is cut into lines at "\r\n"; text after the last "\r\n" is never read, so "Na
    // 140\r\nComment\r\nK 4.1" adds only "Na 140".
    std::size_t start = 0;
    for (std::size_t end; (end = report.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      const std::string line = report.substr(start, end - start);
      // A line with no digit, such as a heading or comment, is not taken as a report value.
      if (line.find_first_of("0123456789") != std::string::npos)
        patientDetails.insert(line);
    }
    // The reply is returned unchanged, so a caller can both record a page and read fields from it.
    return reply;
  }
  void addStamp(const std::string& stamp) {
    // An empty value is skipped because the empty string is found in every text and would fail
    // every check.
    if (stamp.empty())
      return;
    secrets.insert(stamp);
    // With no '>' in the stamp, find gives npos, npos + 1 wraps to 0, and the whole stamp is
    // inserted again, which the set ignores.
    secrets.insert(stamp.substr(stamp.find('>') + 1));  // the digits alone
  }
  void addToken(const std::string& token) {
    if (token.empty())
      return;
    secrets.insert(token);
    // The scrambled token is decoded with the gateway's key, so the plain access text is searched
    // for as well as its scrambled form.
    const std::string text = DecodeText(token, GatewayKey());
    secrets.insert(text);
    // As with the stamp, a text without '|' wraps to index 0 and adds the whole text again.
    secrets.insert(text.substr(text.rfind('|') + 1));  // the signature of the access text
  }
  // Replies of system.get are not recorded unless wrapped in seen by hand, as the security page
  // is.
  Reply post(const std::string& action, Form form) { return seen(system.postForm(action, form)); }

  System system;
  // Sets drop duplicates, so the size floors at the end count distinct values.
  std::set<std::string> secrets;
  std::set<std::string> patientDetails;
};

TEST_F(SecretsRun, DiagnosticPagesAndTheLogFileHoldNoSecretOfAWholeRun) {
  // Level 10 is set before any request, so the log records as much of the run as the gateway
  // writes.
  ASSERT_EQ(system.get(kGateway + "setlog?debuglevel=10").status, 200);
  const std::vector<std::string> passwords = {"Clinician-2024", "LabAdmin-2024", "Wrong-Secret-77",
                                              "Brand-New-Secret-31"};
  // Passwords are added by hand because no page carries them back.
  secrets.insert(passwords.begin(), passwords.end());

  // Logons: wrong password, the two users, the second way in by address.
  post("logon", {{"UName", "clinician"}, {"PWORD", "Wrong-Secret-77"}});
  const Reply enquiry = post("logon", {{"UName", "clinician"}, {"PWORD", "Clinician-2024"}});
  const Reply admin = post("logon", {{"UName", "labadmin"}, {"PWORD", "LabAdmin-2024"}});
  // FieldValue gives the first ACCESS field; these tokens drive the rest of the run, and seen has
  // already put them in secrets.
  const std::string access = FieldValue(enquiry.body, "ACCESS");
  const std::string adminAccess = FieldValue(admin.body, "ACCESS");
  ASSERT_FALSE(access.empty()) << enquiry.body;
  ASSERT_FALSE(adminAccess.empty());
  // Each call reads the SESSIONID of the clinician's enquiry page; since that page is const, every
  // later form carries the same stamp.
  const auto stamp = [&] { return FieldValue(enquiry.body, "SESSIONID"); };
  // A list request with the stamp "expired" and no ACCESS field, so the run also covers a refused
  // request.
  post("respatlq", {{"SESSIONID", "expired"}, {"UName", "clinician"}, {"URCODE", "1000076"}});

  // Searches, lists, report, graph page, chart, paging.
  const Reply patients =
      post("PQuery",
           {{"SESSIONID", stamp()}, {"ACCESS", access}, {"B1", "Patients"}, {"SearchID", "M"}});
  // The first patient found by the "M" search supplies the unit record code used in every later
  // step.
  const std::string code = FieldValue(patients.body, "URCODE");
  ASSERT_FALSE(code.empty()) << patients.body;
  post("PQuery",
       {{"SESSIONID", stamp()}, {"ACCESS", access}, {"B1", "Patients"}, {"SearchID", code}});
  post("PQuery",
       {{"SESSIONID", stamp()}, {"ACCESS", access}, {"B1", "Doctors"}, {"SearchID", "D003"}});
  post("ResDoclq", {{"SESSIONID", stamp()}, {"ACCESS", access}, {"DOCCODE", "D003"}});
  const Reply list =
      post("respatlq", {{"SESSIONID", stamp()}, {"ACCESS", access}, {"URCODE", code}});
  // The first result of the patient's list feeds the report, the graph page and the paging step.
  const std::string result = FieldValue(list.body, "RESULTID");
  ASSERT_FALSE(result.empty()) << list.body;
  post("resq", {{"SESSIONID", stamp()}, {"ACCESS", access}, {"RESULTID", result}});
  const Reply graph = post("resq", {{"SESSIONID", stamp()},
                                    {"ACCESS", access},
                                    {"RESULTID", result},
                                    {"PROCEDUREID", FieldValue(list.body, "PROCEDUREID")},
                                    {"RESULTGRAPH", "Graph"}});
  // The chart data sits inside showgraph('...'); 11 is the length of "showgraph('".
  const std::size_t call = graph.body.find("showgraph('");
  ASSERT_NE(call, std::string::npos) << graph.body;
  // The quoted text is unescaped, then percent-encoded for the chart server's graphdata field.
  const std::string chart =
      HtmlUnescape(graph.body.substr(call + 11, graph.body.find("')", call) - call - 11));
  // The chart server is called directly and only its status is checked; its reply is not recorded.
  EXPECT_EQ(system.post("/scripts/Plotserves.so/graph", "graphdata=" + PercentEncode(chart)).status,
            200);
  post("ResButton", {{"SESSIONID", stamp()},
                     {"ACCESS", access},
                     {"B1", "Next"},
                     {"METHOD", "respatlq"},
                     {"URCODE", code},
                     {"RECORD", result}});

  // User information and a password change there and back.
  post("userinfo", {{"SESSIONID", stamp()}, {"ACCESS", adminAccess}, {"WHICHUSER", "clinician"}});
  // This reply, like the user-information reply above, goes through post, so any names or tokens
  // it carries are recorded.
  post("ShowPassword", {{"SESSIONID", stamp()}, {"ACCESS", access}, {"Uname", "clinician"}});
  // The clinician's password goes to the new one and back again, so both appear in requests while
  // the account ends as it began.
  post("changePasswd", {{"SESSIONID", stamp()},
                        {"ACCESS", access},
                        {"Uname", "clinician"},
                        {"PASSWORD", "Clinician-2024"},
                        {"NEWPASSWORD", "Brand-New-Secret-31"},
                        {"NEWPASSWORDCHECK", "Brand-New-Secret-31"}});
  post("changePasswd", {{"SESSIONID", stamp()},
                        {"ACCESS", access},
                        {"Uname", "clinician"},
                        {"PASSWORD", "Brand-New-Secret-31"},
                        {"NEWPASSWORD", "Clinician-2024"},
                        {"NEWPASSWORDCHECK", "Clinician-2024"}});
  // Wrong old password and a mismatched check, so a refused change is logged too.
  post("changePasswd", {{"SESSIONID", stamp()},
                        {"ACCESS", access},
                        {"Uname", "clinician"},
                        {"PASSWORD", "Wrong-Secret-77"},
                        {"NEWPASSWORD", "Brand-New-Secret-31"},
                        {"NEWPASSWORDCHECK", "Wrong-Secret-77"}});

  // Security code and registration, procedures.
  const Reply security = seen(system.get(kGateway + "security"));
  const std::string authorisation = FieldValue(security.body, "authorisationcode");
  ASSERT_FALSE(authorisation.empty()) << security.body;
  // The acknowledgement comes from the tool's own computation with the key's default values.
  const std::string acknowledgement = security_test::ToolAcknowledgement({}, authorisation);
  // Neither code is a field that seen reads, so both are added here.
  secrets.insert(authorisation);
  secrets.insert(acknowledgement);
  const Reply registered = post("checkauthority", {{"SESSIONID", stamp()},
                                                   {"authorisationcode", authorisation},
                                                   {"acknowledgement", acknowledgement},
                                                   {"Uname", "clinician"},
                                                   {"ActualName", "Dr Casey Morgan"},
                                                   {"Description", "ward 4"}});
  const std::size_t cookie = registered.head.find("Corvane_clinician=");
  ASSERT_NE(cookie, std::string::npos) << registered.head;
  // 18 is the length of "Corvane_clinician=".
  const std::size_t valueAt = cookie + 18;
  // The cookie value runs to the next ';', or to the end of the head when there is none.
  secrets.insert(registered.head.substr(valueAt, registered.head.find(';', valueAt) - valueAt));
  post("getZVProcedures", {{"SESSIONID", stamp()}, {"Codes", "LIPID"}});
  post("deleteAuthority", {{"SESSIONID", stamp()}, {"Uname", "clinician"}});

  // Both floors keep the test from passing vacuously: if collecting broke, the sets would be
  // nearly empty and the checks below would prove nothing.
  ASSERT_GT(secrets.size(), 30u) << "the run saw its stamps, tokens and codes";
  ASSERT_GT(patientDetails.size(), 30u) << "the run saw patients and a report";
  // Savelog writes the in-memory log to the file; its page holds "OK" on success.
  ASSERT_NE(system.get(kGateway + "setlog?Savelog").body.find("OK"), std::string::npos);
  // All three texts are read only after the whole run, so they hold everything it logged.
  const std::vector<std::pair<std::string, std::string>> places = {
      {"/showerrors", system.get(kGateway + "showerrors").body},
      {"/showBusy", system.get(kGateway + "showBusy").body},
      {"log file", gateway_test::ReadText(system.dir() / "corvane.log.htm")},
  };
  // A successful logon line shows the file holds this run rather than being empty.
  ASSERT_NE(places[2].second.find("Logged on Successfully"), std::string::npos)
      << "the log file holds the run";
  for (const auto& [place, text] : places) {
    for (const std::string& secret : secrets) {
      // Values under four characters, such as a level "3", turn up in any page by chance, so they
      // are not checked.
      if (secret.size() < 4)
        continue;
      EXPECT_EQ(text.find(secret), std::string::npos) << place << " holds " << secret;
      // The percent-encoded spelling is checked as well, since that is how a value appears in a
      // posted body.
      EXPECT_EQ(text.find(PercentEncode(secret)), std::string::npos)
          << place << " holds " << secret << " encoded";
    }
    for (const std::string& detail : patientDetails) {
      if (detail.size() < 4)
        continue;
      // Patient details are checked only in plain form.
      EXPECT_EQ(text.find(detail), std::string::npos)
          << place << " holds patient detail " << detail;
    }
  }
}

}  // namespace
}  // namespace hostile
