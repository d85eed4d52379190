// Realistic replies and slots for the page tests: a gateway set up in a temporary folder, one
// work slot, and the replies of the results server as the pages meet them.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/corvaneencrypt.h"
#include "gateway/gateway_state.h"
#include "gateway/slots.h"
#include "tests/gateway/gateway_sandbox.h"

namespace pages_test {

namespace fs = std::filesystem;

inline const char kLevelSeparator = static_cast<char>(253);

// A patient name with a quote and markup characters: it must come back from a hidden field
// exactly as it went in, and show as written.
inline const std::string kAwkwardName = "O'BRIEN, <b>Jim</b> \"JJ\" & Co";

inline fs::path SiteFolder() {
  return CORVANE_SITE_DIR;
}
inline fs::path ArtifactFolder() {
  return CORVANE_PAGE_ARTIFACTS;
}

// A scrambled access token whose access data has the given levels (field 3) and days (field 6).
inline std::string AccessToken(const std::string& levels, const std::string& days = "30") {
  return EncodeText("demo|Demo User|" + levels + "|2026-12-31|sig|" + days, GatewayKey());
}

// The gateway of one test: settings close to a real site, slot 1 taken for the page.
class PageSandbox {
 public:
  explicit PageSandbox(const std::string& extraConfig = "")
      : sandbox_(extraConfig +
                 "scripts=/"
                 "scripts\r\nalttablecolour=#EEF3FA\r\ngraphdefaults=xisdate=yes&xgcount=6\r\n") {}
  TGatewayState& state() { return GatewayState(); }
  TServiceinfo& slot() { return GatewayState().User(1); }
  TMMessage& message() { return slot().FMessage; }
  const gateway_test::GatewaySandbox& sandbox() const { return sandbox_; }

  // Fills the site's template `name` through the slot's page producer.
  std::string Produce(const std::string& name) {
    slot().FProducer.SetHTMLFile((SiteFolder() / "templates" / name).string());
    return slot().FProducer.Content();
  }
  std::string ProduceText(const std::string& templateText) {
    return slot().FProducer.ContentFromString(templateText);
  }

 private:
  gateway_test::GatewaySandbox sandbox_;
};

// ---- Replies, cell by cell (cell 0 first) ----

inline TStringarray PatientListReply() {
  return {"",
          "5",
          "14",
          "N",
          "",  //
          "100234",
          "SMITH, John Albert",
          "M 01/02/1960",
          "12 High St, Northtown",
          "100240",
          kAwkwardName,
          "F 15/07/1985",
          "",
          "100251",
          "",
          "03/04/1990",
          "7 Mill Lane, Southby",
          "MSG0001"};
}

inline TStringarray DoctorListReply() {
  return {"",        "8",
          "10",      "",
          "",  //
          "D0012",   "Dr Anne WONG",
          "PR12345", "Central Clinic, 1 Park Rd",
          "D0020",   "Dr Bo LEE",
          "",        "",
          "MSG0002"};
}

// Three results: viewed, not viewed, and pending (no viewed date, so no go button).
inline TStringarray ResultListReply(const std::string& type, bool patientsOfDoctor) {
  const std::string other1 = patientsOfDoctor ? "100234" : "D0012";
  const std::string name1 = patientsOfDoctor ? "SMITH, John Albert" : "Dr Anne WONG";
  const std::string other2 = patientsOfDoctor ? "100240" : "D0020";
  const std::string name2 = patientsOfDoctor ? kAwkwardName : "Dr Bo LEE";
  return {"",
          type,
          "27",
          "",
          "5001 FBC",
          "Full blood count",
          "12/03/2024 08:15",
          "13/03/2024 10:02*V",
          other1,
          name1,
          "C",
          "HAEM",
          "5002 UEC",
          "Urea, electrolytes & creatinine",
          "10/03/2024 09:00",
          "*NV",
          other1,
          name1,
          "c",
          "BIOCHEM",
          "5003 TROP",
          "Troponin <0.5 screen",
          "09/03/2024 17:40",
          "",
          other2,
          name2,
          "",
          "BIOCHEM",
          "MSG0003"};
}

// The logon reply: access data in cell 11.
inline TStringarray LogonReply(const std::string& levels, const std::string& days) {
  return {"",   "2",         "demo", "Welcome, Demo User.",
          "OK", "Demo User", levels, days,
          "",   "",          "",     "demo|Demo User|" + levels + "|2026-12-31|sig|" + days};
}

inline TStringarray ErrorReply() {
  return {"",
          "15",
          "<a href=\"/corvane/corvanelogon.htm\">Log on again</a> or try the search once more.",
          "204",
          "No patient matches <that> code",
          "PATQ",
          "URCODE=99<9>",
          "MSG0004"};
}

// A patient as the result-list and result actions leave it in the slot.
inline void SetPatient(TServiceinfo& slot) {
  slot.FPatient.Surname = "Smith";
  slot.FPatient.GivenNames = "John Albert";
  slot.FPatient.Gender = "m";
  slot.FPatient.DateOfBirth = "01/02/1960";
  slot.FPatient.Address = "12 High St, Northtown";
  slot.FPatientName = "SMITH John Albert";
  slot.FAddress = "12 High St, Northtown";
  slot.FMessage.FURCode = "100234";
}

// The report fields as the result action cuts them from a RESQ reply.
inline void SetReport(TServiceinfo& slot, bool pending) {
  slot.FMessage.FReply = {"",       "14", "4",      "5002 UEC", "<HTML>...report...</HTML>",
                          "100234", "V",  "MSG0005"};
  slot.FMessage.FPageRecord = "5002 UEC";
  slot.FMessage.FPageDate = "10/03/2024 09:00";
  slot.FPtResult = pending ? "<p class=\"unvalidated\">Results Pending</p>"
                           : "Test                      Result      Units       Reference\r\n"
                             "Sodium                    139         mmol/L      135 - 145\r\n"
                             "Potassium                 5.9 H       mmol/L      3.5 - 5.2\r\n"
                             "Chloride                  101         mmol/L      95 - 110\r\n"
                             "Urea                      2.1 L       mmol/L      2.5 - 8.0\r\n"
                             "Creatinine                88          umol/L      45 - 90\r\n"
                             "eGFR                      pending     mL/min      60 - \r\n"
                             "\r\n"
                             "Potassium raised; please repeat with a fresh sample.\r\n";
  slot.FViewingDetails = "First viewed 11/03/2024 10:02 by demo.";
  slot.FCollectionDate = " 10/03/2024 09:00 ";
  slot.FResultDate = " 10/03/2024 14:31";
  slot.FReportedDate = "10/03/2024 14:31";
  slot.FOnlineDate = " 10/03/2024 14:35";
  slot.FPrimaryResult = "Potassium 5.9 mmol/L H ";
  slot.FDocName = "Dr Anne WONG";
  slot.FDocProv = "PR12345";
  slot.FMessage.FDocCode = "D0012";
  slot.FMethod = "respatlq";
}

inline std::string ScreenshotCommand(const fs::path& page, const fs::path& image, int width,
                                     int height, const fs::path& profile) {
  return "/usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-background-networking "
         "--disable-component-update --disable-sync --no-first-run --hide-scrollbars "
         "--user-data-dir=" +
         profile.string() + " --screenshot=" + image.string() +
         " --window-size=" + std::to_string(width) + "," + std::to_string(height) + " file://" +
         page.string() + " >/dev/null 2>&1";
}

}  // namespace pages_test
