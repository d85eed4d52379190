// Hostile requests through the real isapi-host with the real Corvane7.so and Plotserves.so and
// the demo results server: oversized parts, malformed escapes, NUL bytes, path traversal on
// static files and on the chart's image names, script in every field a page can echo, and a
// user name that is a path. Whatever comes in, the answer is a refusal or an ordinary page, no
// file outside its folder is read, written or deleted, and both programs keep running.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gateway/logon/registration_views.h"
#include "tests/hostile/system.h"
#include "tests/security/ack_tool.h"

namespace hostile {
namespace {

// Route prefixes of the two extensions; every action name is appended directly to them.
const std::string kGateway = "/scripts/Corvane7.so/";
const std::string kChart = "/scripts/Plotserves.so/";
// Closes a quoted attribute of either quote kind, ends a tag, and carries a script element and an
// event handler; the checks search for fragments of the last two.
const std::string kPayload = "\"'><script>pwned()</script><img src=x onerror=pwned()>";
// The gateway's actions that take posted forms ("/security" is GET only: a posted form is not
// its request and is answered as not handled).
const std::vector<std::string> kPostedActions = {
    "logon",        "PQuery",       "respatlq",       "ResDoclq",        "resq",
    "ResButton",    "Authorise",    "checkauthority", "deleteAuthority", "userinfo",
    "changePasswd", "ShowPassword", "getZVProcedures"};
// A chart request that draws: one line between two points.
const std::string kChartQuery = "xmin=0&xmax=10&ymin=0&ymax=10&counts=1&s1.data=1,1;9,9";

// Every file below `folder`, as paths relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  // Only regular files are listed, relative to the folder, so that listings taken before and after
  // a test can be compared directly.
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files.push_back(fs::relative(entry.path(), folder).string());
  // Sorted because directory iteration order is unspecified and would make equal listings compare
  // as different.
  std::sort(files.begin(), files.end());
  return files;
}

// All tests share one System started for the whole suite, so each test must put back what it
// changes, such as files, the debug level and registrations. After every test, TearDown checks
// that the host still answers.
class HostileRequests : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { system_ = new System(); }
  static void TearDownTestSuite() {
    delete system_;
    system_ = nullptr;
  }
  void TearDown() override { EXPECT_TRUE(system_->alive()) << "the host stopped answering"; }

  std::string request(const std::string& method, const std::string& target,
                      const std::string& headers = "", const std::string& body = "") const {
    // Adds no Content-Length; callers pass it among headers, each ending in CRLF, and the body
    // follows the blank line.
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
           headers + "\r\n" + body;
  }

  static System* system_;
};
// The shared pointer is set only between SetUpTestSuite and TearDownTestSuite.
System* HostileRequests::system_ = nullptr;

TEST_F(HostileRequests, OversizedRequestPartsAreRefusedWithTheirStatus) {
  struct Case {
    const char* what;
    std::string raw;
    int status;
  };
  // 2 MiB, used both as a single header value and as a form value.
  const std::string big(2 * 1024 * 1024, 'a');
  std::string chunked;
  // Forty chunks of 0x8000 bytes (the "8000" size line is hex), 1,310,720 bytes in all: no single
  // chunk is large, so only the sum can be refused.
  for (int i = 0; i < 40; ++i)
    chunked += "8000\r\n" + std::string(0x8000, 'b') + "\r\n";
  chunked += "0\r\n\r\n";
  std::string manyHeaders;
  // 700 headers of about 115 bytes each, over 80 KB, where no single header is long.
  for (int i = 0; i < 700; ++i)
    manyHeaders += "X-Padding-" + std::to_string(i) + ": " + std::string(100, 'h') + "\r\n";
  // Each part expects its own status: 414 for the request line, 431 for headers, 413 for the body,
  // and 400 for a length that cannot be read.
  const std::vector<Case> cases = {
      {"request line", request("GET", kGateway + "logon?UName=" + std::string(9000, 'u')), 414},
      {"header block", request("GET", kGateway + "showinfo", manyHeaders), 431},
      {"one huge header", request("GET", "/corvanelogon.htm", "Cookie: " + big + "\r\n"), 431},
      {"body by length",
       request("POST", kGateway + "logon",
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(big.size() + 6) + "\r\n",
               "UName=" + big),
       413},
      {"chunked body",
       request("POST", kChart + "graph",
               "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n",
               chunked),
       413},
      {"length beyond any size",
       request("POST", kGateway + "logon", "Content-Length: 99999999999999999999\r\n", "x"), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SendRaw(system_->port(), c.raw).status, c.status);
  }
}

TEST_F(HostileRequests, MalformedEscapesAndNulBytesInThePathAreRefused) {
  // A bare or cut-off %, non-hex digits, an encoded NUL, and a raw NUL all appear.
  const std::vector<std::string> targets = {
      "/corvanelogon.htm%",   "/%zzcorvanelogon.htm",
      kGateway + "logon%2",   kGateway + "log%G0n",
      "/corvanelogon.htm%00", "/corvanelogon.htm%00.jpg",
      kChart + "graph%00x",   std::string("/corvanelogon.htm\0x", 19),
      kGateway + "show%",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    EXPECT_EQ(SendRaw(system_->port(), request("GET", target)).status, 400);
  }
}

// Field text the decoders cannot read as written, and NUL bytes inside values: every action
// answers an ordinary page or redirect, never a server error.
TEST_F(HostileRequests, MalformedFieldsAndNulBytesGetOrdinaryAnswers) {
  const auto [stamp, access] = system_->logon();
  ASSERT_FALSE(stamp.empty());
  // Puts a valid session in front of some bodies, so that their malformed fields reach the actions
  // past the session check.
  const std::string session =
      "SESSIONID=" + PercentEncode(stamp) + "&ACCESS=" + PercentEncode(access) + "&";
  // Bad escapes, encoded and raw NULs, overlong UTF-8, an encoded CR LF in front of a header line,
  // and a run of bare % signs.
  const std::vector<std::string> bodies = {
      "UName=%&PWORD=%zz%2",
      "UName=cli%00nician&PWORD=Clinician-2024%00",
      std::string("UName=clinician\0&PWORD=x\0y", 27),
      session + "B1=Patients&SearchID=%C0%AF%E0%80%AF%25%",
      session + "URCODE=1000001%00&returncount=%FF%FE",
      session + "RESULTID=%&PROCEDUREID=%%%&RESULTGRAPH=Graph",
      session + "B1=Next&DIR=%0d%0aSet-Cookie:%20x=1&SDATE=%00&RECORD=%",
      "SESSIONID=%3C12%3E%00%00&ACCESS=%",
      "graphdata=" + PercentEncode(kChartQuery) + "%00%&webpath=%",
      "=&&==&%=%&" + std::string(300, '%'),
  };
  // Each body goes to every posted action, to the GET-only security action as its query, and to
  // the chart.
  for (const std::string& body : bodies) {
    for (const std::string& action : kPostedActions) {
      SCOPED_TRACE(action + " with " + body.substr(0, 60));
      const Reply reply = system_->post(kGateway + action, body);
      // A status above 0 shows an answer arrived; below 500 means no server error.
      EXPECT_GT(reply.status, 0);
      EXPECT_LT(reply.status, 500);
      EXPECT_EQ(reply.head.find("\r\nx=1"), std::string::npos);
    }
    const Reply security = system_->get(kGateway + "security?" + body);
    EXPECT_GT(security.status, 0);
    EXPECT_LT(security.status, 500);
    const Reply chart = system_->post(kChart + "graph", body);
    EXPECT_GT(chart.status, 0);
    EXPECT_LT(chart.status, 500);
  }
  // Queries made only of broken escapes must still get an ordinary 200 from both extensions and
  // from setlog.
  for (const char* query : {"%", "imfile=%", "imfile=%00", "%zz&=&imfile=%2"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(system_->get(kChart + "killimage?" + query).status, 200);
    EXPECT_EQ(system_->get(kChart + "graph?" + query).status, 200);
    EXPECT_EQ(system_->get(kGateway + "setlog?" + query).status, 200);
  }
}

TEST_F(HostileRequests, StaticFileTraversalNeverReachesAFileOutsideTheSite) {
  // Dot segments raw, encoded, in mixed case, with a backslash, double-encoded, and behind a real
  // folder, plus an empty first segment, a relative target, an absolute-form target, and the test
  // folder's own absolute path.
  const std::vector<std::string> targets = {
      "/../secret.txt",
      "/%2e%2e/secret.txt",
      "/%2E%2E%2Fsecret.txt",
      "/..%2fsecret.txt",
      "/.%2e/secret.txt",
      "/./../secret.txt",
      "/templates/../../secret.txt",
      "/templates/..%2f..%2fsecret.txt",
      "/templates/..%5c..%5csecret.txt",
      "/..\\secret.txt",
      "/images/../secret.txt",
      "/images/..%2fsecret.jpg",
      "/images/%2e%2e/secret.jpg",
      "/images/..%2f..%2fsite/../secret.txt",
      "/scripts/../secret.txt",
      "/scripts/..%2fsecret.txt/x",
      "/scripts/%2e%2e/secret.txt",
      "/%252e%252e/secret.txt",
      "//secret.txt",
      "../secret.txt",
      "http://127.0.0.1/../secret.txt",
      "/" + system_->dir().string() + "/secret.txt",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const Reply reply = SendRaw(system_->port(), request("GET", target));
    // The body is searched as well as the status, so an error answer cannot pass while it carries
    // that text.
    EXPECT_GE(reply.status, 400);
    EXPECT_FALSE(reply.contains("outside the")) << reply.body;
  }
  // Extension routes name a library of the folder, nothing else.
  for (const std::string& target :
       {std::string("/scripts/..%2fsecret.txt"), std::string("/scripts/Corvane7.dat/logon"),
        std::string("/scripts/%2e%2e%2fsecret.txt/logon")}) {
    SCOPED_TRACE(target);
    const Reply reply = system_->get(target);
    EXPECT_GE(reply.status, 400);
    EXPECT_FALSE(reply.contains("corvaneserver")) << reply.body;
  }
}

TEST_F(HostileRequests, KillimageDeletesOnlyPlainNamesInTheImageFolder) {
  // A file beside the image folder that every query below tries to reach.
  const fs::path secret = system_->dir() / "secret.jpg";
  // Traversal in each spelling, the file's absolute path, a plain name followed by a NUL and a
  // path, the dot names, a missing or empty key, and an uppercase key.
  const std::vector<std::string> queries = {
      "imfile=../secret.jpg",
      "imfile=..%2fsecret.jpg",
      "imfile=%2e%2e%2fsecret.jpg",
      "imfile=..%5csecret.jpg",
      "imfile=..\\secret.jpg",
      "imfile=.%2e/secret.jpg",
      "imfile=" + PercentEncode(secret.string()),
      "imfile=keep.jpg%00/../../secret.jpg",
      "imfile=.",
      "imfile=..",
      "../secret.jpg",
      "=../secret.jpg&",
      "%2e%2e%2fsecret.jpg",
      "IMFILE=" + PercentEncode("../secret.jpg"),
  };
  for (const std::string& query : queries) {
    SCOPED_TRACE(query);
    const Reply reply = system_->get(kChart + "killimage?" + query);
    EXPECT_EQ(reply.status, 200);
    // Each answer is an ordinary 200 whose body is not the OK of a deletion, and neither file may
    // be gone afterwards.
    EXPECT_NE(reply.body, "OK");
    EXPECT_TRUE(fs::exists(secret));
    // keep.jpg must survive as well, showing that the trailing part after the NUL did not cut the
    // name back to it.
    EXPECT_TRUE(fs::exists(system_->dir() / "images" / "keep.jpg"));
  }
  // The control case: a plain name in the folder is deleted and answered OK.
  EXPECT_EQ(system_->get(kChart + "killimage?imfile=keep.jpg").body, "OK");
  EXPECT_FALSE(fs::exists(system_->dir() / "images" / "keep.jpg"));
  // Written back because the shared System outlives this test.
  gateway_test::WriteText(system_->dir() / "images" / "keep.jpg", "an image\n");
}

TEST_F(HostileRequests, GraphWritesImageFilesOnlyUnderPlainNamesInTheImageFolder) {
  const std::vector<std::string> before = FilesBelow(system_->dir());
  // Parent references, a backslash, an absolute path, a drive prefix, a subfolder, and ".." alone.
  const std::vector<std::string> names = {
      "../evil.jpg", "..%2fevil.jpg", "..\\evil.jpg", "/tmp/evil.jpg",
      "c:evil.jpg",  "sub/evil.jpg",  "..",           ".%2e/evil.jpg",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Reply byQuery = system_->get(kChart + "graph?" + kChartQuery + "&imfile=" + name);
    EXPECT_EQ(byQuery.status, 200);
    EXPECT_TRUE(byQuery.contains("Cannot create file")) << byQuery.body;
    // The same name also goes inside the percent-encoded graphdata form field, the second way the
    // chart takes its query.
    const Reply byForm = system_->post(
        kChart + "graph", "graphdata=" + PercentEncode(kChartQuery + "&imfile=" + name));
    EXPECT_TRUE(byForm.contains("Cannot create file")) << byForm.body;
  }
  // The folder listing must be exactly as before, so no file was written and none removed anywhere
  // below it.
  EXPECT_EQ(FilesBelow(system_->dir()), before);
  EXPECT_FALSE(fs::exists("/tmp/evil.jpg"));

  const Reply plain = system_->get(kChart + "graph?" + kChartQuery + "&imfile=plain.jpg");
  // A plain name is written into the image folder and named in the page by its bare file name,
  // then removed so the listings of other tests stay the same.
  EXPECT_TRUE(plain.contains("<img src=\"plain.jpg\">")) << plain.body;
  EXPECT_TRUE(fs::exists(system_->dir() / "images" / "plain.jpg"));
  fs::remove(system_->dir() / "images" / "plain.jpg");
}

// Every field that any action reads gets the payload, posted encoded and raw; no answer, and
// no diagnostic page afterwards, carries it as markup.
TEST_F(HostileRequests, ScriptInEveryEchoedFieldNeverComesBackAsMarkup) {
  // At debug level 10 the gateway logs more of what it receives, giving the payload more places to
  // come back; the level is reset at the end.
  ASSERT_EQ(system_->get(kGateway + "setlog?debuglevel=10").status, 200);
  const auto [stamp, access] = system_->logon();
  ASSERT_FALSE(access.empty());
  const std::vector<std::string> fields = {"UName",
                                           "Uname",
                                           "PWORD",
                                           "PASSWORD",
                                           "NEWPASSWORD",
                                           "NEWPASSWORDCHECK",
                                           "PASSONLY",
                                           "ActualName",
                                           "ADDRESS",
                                           "acknowledgement",
                                           "authorisationcode",
                                           "B1",
                                           "BOTDATE",
                                           "BOTDOCKEYWORD",
                                           "BOTPTKEYWORD",
                                           "BOTRECORD",
                                           "Codes",
                                           "Description",
                                           "DIR",
                                           "DOCADDRESS",
                                           "DOCCODE",
                                           "DocID",
                                           "DOCNAME",
                                           "DOCPROV",
                                           "INDEX",
                                           "IPVERIFICATION",
                                           "METHOD",
                                           "NetUser",
                                           "PhoneNum",
                                           "PROCEDUREID",
                                           "PTDOB",
                                           "PTGENDER",
                                           "PTGIVENNAMES",
                                           "PTNAME",
                                           "PtRecord",
                                           "PTSURNAME",
                                           "QTYPE",
                                           "RECORD",
                                           "RESULTGRAPH",
                                           "RESULTID",
                                           "returncount",
                                           "SDATE",
                                           "SearchID",
                                           "TOPDATE",
                                           "TOPDOCKEYWORD",
                                           "TOPPTKEYWORD",
                                           "TOPRECORD",
                                           "URCODE",
                                           "WHICHUSER"};
  struct Variant {
    const char* what;
    std::string body;
  };
  std::vector<Variant> variants;
  // Four variants: valid or payload session fields, each with the rest percent-encoded or raw.
  for (const bool validSession : {true, false}) {
    Form form;
    if (validSession)
      form = {{"SESSIONID", stamp}, {"ACCESS", access}};
    else
      form = {{"SESSIONID", kPayload}, {"ACCESS", kPayload}};
    // Taken while the form holds only the session fields, so in the raw variant only the fields
    // added below go unencoded.
    std::string raw = EncodeForm(form);
    for (const std::string& field : fields) {
      form.push_back({field, kPayload});
      raw += "&" + field + "=" + kPayload;  // unencoded, as a hostile client may send it
    }
    variants.push_back({validSession ? "encoded" : "encoded, bad session", EncodeForm(form)});
    variants.push_back({validSession ? "raw" : "raw, bad session", raw});
  }
  for (const Variant& variant : variants) {
    for (const std::string& action : kPostedActions) {
      SCOPED_TRACE(action + " " + variant.what);
      const Reply reply = system_->post(kGateway + action, variant.body);
      EXPECT_LT(reply.status, 500);
      EXPECT_FALSE(reply.contains("<script>pwned()")) << reply.body;
      EXPECT_FALSE(reply.contains("<img src=x")) << reply.body;
    }
    // Query fields too.
    const Reply search = system_->get(kGateway + "PQuery?SESSIONID=" + PercentEncode(stamp) +
                                      "&ACCESS=" + PercentEncode(access) +
                                      "&B1=Patients&SearchID=" + PercentEncode(kPayload));
    EXPECT_FALSE(search.contains("<script>pwned()")) << search.body;
  }
  // The chart: its title is drawn, not echoed; the page of a named image and the request log.
  const Reply named = system_->post(
      kChart + "graph",
      "graphdata=" + PercentEncode(kChartQuery + "&gtitle=" + kPayload + "&imfile=x.jpg") +
          "&webpath=" + PercentEncode(kPayload));
  EXPECT_FALSE(named.contains("<script>pwned()")) << named.body;
  // Unnamed, and its answer is not checked; it only puts the payload through the chart once more.
  system_->get(kChart + "graph?" + kChartQuery + "&gtitle=" + kPayload);
  fs::remove(system_->dir() / "images" / "x.jpg");
  system_->get(kGateway + "setlog?debuglevel=1");
}

// A marker with "<", '"' and "'" goes into every field of requests that the results server
// accepts, one field at a time (behind the field's own value, so that "105610 <..." still names
// the result) and into every other field name at once. At the highest debug level the gateway
// writes what those requests carried into its log; none of it reaches "/showerrors", "/showBusy"
// or the log file as markup. The chart's request log shows what chart requests carried as text.
// No browser or proxy may keep any of the gateway's answers.
TEST_F(HostileRequests, MarkerInEveryFieldOfAcceptedRequestsNeverReachesTheLogsAsMarkup) {
  // Each special character sits next to "zq", so finding "<zq", "zq\"", "'zq" or "zq>" means that
  // character came out unescaped.
  const std::string marker = "<zq\"'zq>";
  ASSERT_EQ(system_->get(kGateway + "setlog?debuglevel=10").status, 200);
  const auto [stamp, access] = system_->logon();
  // The administrator's access value is used only for the userinfo case below.
  const std::string adminAccess = FieldValue(
      system_->postForm("logon", {{"UName", "labadmin"}, {"PWORD", "LabAdmin-2024"}}).body,
      "ACCESS");
  ASSERT_FALSE(access.empty());
  ASSERT_FALSE(adminAccess.empty());
  // A real result and procedure id from the patient's list, so that the resq cases name an
  // existing result and get past validation.
  const Reply list = system_->postForm(
      "respatlq", {{"SESSIONID", stamp}, {"ACCESS", access}, {"URCODE", "1000001"}});
  const std::string result = FieldValue(list.body, "RESULTID");
  const std::string procedure = FieldValue(list.body, "PROCEDUREID");
  ASSERT_FALSE(result.empty()) << list.body.substr(0, 2000);
  // An authorisation code from the security page and the acknowledgement the tool computes for it,
  // which checkauthority needs to register.
  const std::string code =
      FieldValue(system_->get(kGateway + "security").body, "authorisationcode");
  ASSERT_FALSE(code.empty());
  const std::string ack = security_test::ToolAcknowledgement({}, code);

  struct Case {
    std::string action;
    Form form;
  };
  const Form session = {{"SESSIONID", stamp}, {"ACCESS", access}};
  // Puts the session fields in front of a case's own fields.
  const auto with = [&session](Form extra) {
    Form form = session;
    form.insert(form.end(), extra.begin(), extra.end());
    return form;
  };
  const std::vector<Case> cases = {
      {"logon", {{"UName", "clinician"}, {"PWORD", "Clinician-2024"}}},
      {"Authorise", {{"UName", "clinician"}, {"PWORD", "Clinician-2024"}, {"PtRecord", "1"}}},
      {"PQuery", with({{"B1", "Patients"}, {"SearchID", "PHILLIPS"}})},
      {"PQuery", with({{"B1", "Patients"}, {"SearchID", "ALLEN"}})},
      {"PQuery", with({{"B1", "Doctors"}, {"SearchID", "D001"}})},
      {"PQuery", with({{"B4", "Next"}, {"QTYPE", "RESPATLR"}, {"URCODE", "1000001"}})},
      {"respatlq", with({{"URCODE", "1000001"}, {"PTNAME", "A Name"}})},
      {"respatlq", {{"SESSIONID", "expired"}, {"UName", "clinician"}, {"URCODE", "1000001"}}},
      {"ResDoclq", with({{"DOCCODE", "D003"}, {"DOCNAME", "A Doctor"}})},
      {"resq", with({{"RESULTID", result}, {"SDATE", "x"}, {"DOCNAME", "A Doctor"}})},
      {"resq", with({{"RESULTID", result}, {"PROCEDUREID", procedure}, {"RESULTGRAPH", "Graph"}})},
      {"ResButton",
       with({{"B1", "Next"}, {"METHOD", "respatlq"}, {"URCODE", "1000001"}, {"RECORD", result}})},
      {"userinfo", {{"SESSIONID", stamp}, {"ACCESS", adminAccess}, {"WHICHUSER", "clinician"}}},
      {"ShowPassword", with({{"Uname", "clinician"}})},
      {"changePasswd", with({{"Uname", "clinician"},
                             {"PASSWORD", "Wrong-Secret-77"},
                             {"NEWPASSWORD", "Brand-New-Secret-31"},
                             {"NEWPASSWORDCHECK", "Brand-New-Secret-31"}})},
      {"changePasswd", with({{"Uname", "clinician"},
                             {"PASSWORD", "Clinician-2024"},
                             {"NEWPASSWORD", "Brand-New-Secret-31"},
                             {"NEWPASSWORDCHECK", "Other-Secret-31"}})},
      {"checkauthority",
       {{"SESSIONID", stamp},
        {"authorisationcode", code},
        {"acknowledgement", ack},
        {"Uname", "markeduser"},
        {"ActualName", "Someone"},
        {"Description", "ward"},
        {"PhoneNum", "1"},
        {"NetUser", "n"}}},
      {"deleteAuthority", {{"SESSIONID", stamp}, {"Uname", "markeduser"}}},
      {"getZVProcedures", {{"SESSIONID", stamp}, {"UName", "clinician"}, {"Codes", "LIPID"}}},
  };
  const std::vector<std::string> otherFields = {
      "UName",       "Uname",   "PWORD",     "PASSWORD",     "ActualName",  "ADDRESS",
      "B1",          "BOTDATE", "BOTRECORD", "Codes",        "Description", "DIR",
      "DOCADDRESS",  "DOCCODE", "DocID",     "DOCNAME",      "DOCPROV",     "METHOD",
      "PROCEDUREID", "PTDOB",   "PTGENDER",  "PTGIVENNAMES", "PTNAME",      "PtRecord",
      "PTSURNAME",   "QTYPE",   "RECORD",    "RESULTID",     "returncount", "SDATE",
      "SearchID",    "TOPDATE", "TOPRECORD", "URCODE",       "WHICHUSER"};
  int accepted = 0;
  for (const Case& c : cases) {
    // A case of n fields gives n + 1 requests: one per field with the marker after its value, and
    // one more where every other field the form lacks carries the marker. Across the 20 cases that
    // is 99 requests.
    for (std::size_t i = 0; i <= c.form.size(); ++i) {
      Form form = c.form;
      if (i < c.form.size()) {
        form[i].second += " " + marker;
      } else {
        for (const std::string& name : otherFields) {
          const bool present = std::any_of(
              form.begin(), form.end(), [&name](const auto& field) { return field.first == name; });
          if (!present)
            form.push_back({name, marker});
        }
      }
      SCOPED_TRACE(c.action + " field " + (i < c.form.size() ? form[i].first : "others"));
      const Reply reply = system_->postForm(c.action, form);
      EXPECT_GT(reply.status, 0);
      EXPECT_LT(reply.status, 500);
      // Every 200 answer must forbid shared caches.
      if (reply.status == 200) {
        EXPECT_NE(reply.head.find("\r\nCache-Control: private, no-cache"), std::string::npos)
            << "no shared cache keeps a page: " << reply.head;
      }
      // Only pages that are neither the invalid-form nor the timeout page count as accepted, which
      // shows the marked values passed validation.
      if (reply.status == 200 && !reply.contains("invalidform") && !reply.contains("timeout"))
        ++accepted;
    }
    // The unchanged request as well, so that every line it writes is written once.
    system_->postForm(c.action, c.form);
  }
  // Of the 99 marked requests, more than 40 must be accepted, or the logs would hold too little of
  // the marked text to prove anything.
  EXPECT_GT(accepted, 40) << "most marked requests were answered as ordinary pages";
  // Three more ways in: the security query, a chart title, and an extra form field posted to the
  // chart.
  system_->get(kGateway + "security?Uname=" + PercentEncode(marker));
  system_->get(kChart + "graph?" + kChartQuery + "&gtitle=" + marker);
  system_->post(kChart + "graph", "graphdata=" + PercentEncode(kChartQuery) + "&note=" + marker);

  // Savelog writes the gateway's log file, which is read right after.
  ASSERT_NE(system_->get(kGateway + "setlog?Savelog").body.find("OK"), std::string::npos);
  const std::string logFile = gateway_test::ReadText(system_->dir() / "corvane.log.htm");
  // Guards against an empty or unwritten log passing the searches below.
  EXPECT_NE(logFile.find("Validated Result "), std::string::npos)
      << "the report lines were written";
  const std::vector<std::pair<std::string, std::string>> places = {
      {"/showerrors", system_->get(kGateway + "showerrors").body},
      {"/showBusy", system_->get(kGateway + "showBusy").body},
      {"log file", logFile},
      {"chart log", system_->get(kChart + "log").body},
  };
  for (const char* page : {"showerrors", "showBusy", "setlog?x", "showinfo", "security"}) {
    EXPECT_NE(system_->get(kGateway + page).head.find("\r\nCache-Control: private, no-cache"),
              std::string::npos)
        << page;
  }
  // The streamed message is evaluated only when the expectation fails, so find has then located
  // raw; the excerpt starts 200 bytes before it, or at 0.
  for (const auto& [place, text] : places) {
    for (const std::string raw : {"<zq", "zq\"", "'zq", "zq>"}) {
      EXPECT_EQ(text.find(raw), std::string::npos)
          << place << " holds " << raw << " at "
          << text.substr(text.find(raw) < 200 ? 0 : text.find(raw) - 200, 400);
    }
  }
  system_->get(kGateway + "setlog?debuglevel=1");
  // The registrations of this test are no concern of the others.
  for (const auto& entry : fs::directory_iterator(system_->dir() / "register"))
    fs::remove_all(entry.path());
}

// "/checkauthority" with a user name that is a path, or that would add attributes to the cookie
// through its name, writes no registration anywhere and sets no cookie, nor does
// "/deleteAuthority"; the same acknowledgement with a plain name registers in the registration
// folder.
TEST_F(HostileRequests, UserNameWithASlashAtCheckauthorityWritesNoFile) {
  const fs::path dir = system_->dir();
  const Reply security = system_->get(kGateway + "security");
  const std::string code = FieldValue(security.body, "authorisationcode");
  ASSERT_FALSE(code.empty()) << security.body;
  const std::string ack = security_test::ToolAcknowledgement({}, code);
  const std::vector<std::string> before = FilesBelow(dir);
  // Parent references, a backslash, absolute paths, a drive prefix, an encoded NUL, and a path
  // into the site.
  const std::vector<std::string> names = {
      "../escaped",        "../../escaped", "a/b",    "..\\escaped",
      "/tmp/escaped-user", "c:escaped",     "x%00/y", "site/templates/enquiry.htm"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Each request uses a stamp from a new logon.
    const Reply reply = system_->postForm("checkauthority", {{"SESSIONID", system_->logon().first},
                                                             {"authorisationcode", code},
                                                             {"acknowledgement", ack},
                                                             {"Uname", name},
                                                             {"ActualName", "Someone"},
                                                             {"Description", "ward"},
                                                             {"PhoneNum", "1"},
                                                             {"NetUser", "n"}});
    EXPECT_EQ(reply.status, 200);
    // No registration cookie, whose names start with Corvane_, may be set for these names.
    EXPECT_EQ(reply.head.find("Corvane_"), std::string::npos) << reply.head;
    const Reply deletion = system_->postForm(
        "deleteAuthority", {{"SESSIONID", system_->logon().first}, {"Uname", name}});
    EXPECT_EQ(deletion.status, 200);
    // The overwrite of the cookie carries the name with its separators written %XX.
    EXPECT_NE(deletion.head.find("Set-Cookie: " + gateway::SecurityCookieName(name) + "=Deleted;"),
              std::string::npos)
        << deletion.head;
  }
  // Unchanged listing, an empty registration folder, and nothing made in /tmp under the file
  // pattern of name, underscore, code and .qnu.
  EXPECT_EQ(FilesBelow(dir), before);
  EXPECT_TRUE(fs::is_empty(dir / "register"));
  EXPECT_FALSE(fs::exists("/tmp/escaped-user_" + code + ".qnu"));

  const Reply plain = system_->postForm("checkauthority", {{"SESSIONID", system_->logon().first},
                                                           {"authorisationcode", code},
                                                           {"acknowledgement", ack},
                                                           {"Uname", "plainuser"},
                                                           {"ActualName", "Someone"},
                                                           {"Description", "ward"}});
  // The control case: a plain name sets its cookie and registers a file named by user and code.
  EXPECT_NE(plain.head.find("Corvane_plainuser"), std::string::npos) << plain.head;
  EXPECT_TRUE(fs::exists(dir / "register" / ("plainuser_" + code + ".qnu")));

  // A name that would add attributes of its own to a raw cookie registers with them written
  // %XX inside the cookie's name.
  const std::string injecting = "bob=1; Max-Age=99999999; Domain=example.org; x";
  const Reply injected = system_->postForm("checkauthority", {{"SESSIONID", system_->logon().first},
                                                              {"authorisationcode", code},
                                                              {"acknowledgement", ack},
                                                              {"Uname", injecting},
                                                              {"ActualName", "Someone"},
                                                              {"Description", "ward"}});
  EXPECT_NE(injected.head.find(
                "Set-Cookie: "
                "Corvane_bob%3D1%3B%20Max-Age%3D99999999%3B%20Domain%3Dexample.org%3B%20x="),
            std::string::npos)
      << injected.head;
  // Neither attribute may appear in its raw form anywhere in the head.
  EXPECT_EQ(injected.head.find("; Max-Age=99999999"), std::string::npos) << injected.head;
  EXPECT_EQ(injected.head.find("Domain=example.org;"), std::string::npos) << injected.head;
}

// The addresses of the demo's configuration: its "webserver=" and "scripts=" lines as
// scripts/demo writes them into Corvane7.dat, with the web server's port in place of $port.
std::string DemoAddressLines() {
  // The demo script is found relative to the site folder that SITE_FOLDER names at build time.
  const std::string script =
      gateway_test::ReadText(fs::path(SITE_FOLDER) / ".." / "scripts" / "demo");
  std::string lines;
  // Each key starts with a newline, so only a whole line that begins with it matches; a missing
  // key is skipped.
  for (const char* key : {"\nwebserver=", "\nscripts="}) {
    const std::size_t at = script.find(key);
    if (at == std::string::npos)
      continue;
    std::string line = script.substr(at + 1, script.find('\n', at + 1) - at - 1);
    // Every occurrence is replaced; 5 is the length of "$port", and the placeholder stands for the
    // port the System fills in.
    for (std::size_t p; (p = line.find("$port")) != std::string::npos;)
      line.replace(p, 5, "{HOST_PORT}");
    lines += line + "\r\n";
  }
  return lines;
}

// With the demo's configuration no request's Host header decides an address: neither before
// the first logon nor after a logon sent with a foreign Host header.
TEST(HostHeader, TheDemoConfigurationKeepsEveryAddressOnTheDemoServer) {
  System system(DemoAddressLines());
  const std::string own = "http://127.0.0.1:" + std::to_string(system.port());
  const auto location = [](const Reply& reply) {
    // 12 is the length of the CRLF plus "Location: "; with no such header the result is empty.
    const std::size_t at = reply.head.find("\r\nLocation: ");
    return at == std::string::npos
               ? std::string()
               : reply.head.substr(at + 12, reply.head.find("\r\n", at + 12) - at - 12);
  };
  // Before any logon: a page without a valid stamp is sent to the site's own address.
  EXPECT_EQ(location(system.postForm("PQuery", {{"SESSIONID", ""}})), own + "/invalidform.htm");

  // A refused logon with a foreign Host header, then the same page and an ordinary logon.
  const std::string body = EncodeForm({{"UName", "clinician"}, {"PWORD", "wrong"}});
  // Raw, because the helpers send the expected Host header.
  const Reply foreign =
      SendRaw(system.port(), "POST " + kGateway +
                                 "logon HTTP/1.1\r\nHost: evil.example.com\r\n"
                                 "Connection: close\r\nContent-Type: "
                                 "application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body);
  // The redirect for a refused logon still names the host's own address and not the Host header.
  EXPECT_EQ(location(foreign), own + "/logon-REJECT.htm");
  // The same page after that request still names the own address, so the foreign Host was not kept
  // for later answers.
  EXPECT_EQ(location(system.postForm("PQuery", {{"SESSIONID", ""}})), own + "/invalidform.htm");
  const auto [stamp, access] = system.logon();
  const Reply list = system.postForm("PQuery", {{"SESSIONID", stamp},
                                                {"ACCESS", access},
                                                {"Uname", "clinician"},
                                                {"B1", "Patients"},
                                                {"SearchID", "ALLEN"}});
  EXPECT_NE(list.body.find("action=\"" + own + "/scripts/Corvane7.so/"), std::string::npos)
      << list.body;
  // The list page, reached after a normal logon, must not hold the foreign host name anywhere.
  EXPECT_EQ(list.body.find("evil.example.com"), std::string::npos);
}

// Logons through the real web server from one client address: overlong names and passwords are
// refused before anything is kept or sent, and wrong passwords for the clinician from the
// clinician's own address keep out an unknown client but never the browser that logged on
// before with its device cookie.
TEST(HostileLogons, OverlongFieldsAreRefusedAndOthersFailuresNeverKeepTheBrowserOut) {
  // One failed logon is free; after that a delay applies.
  System system("logonfreefailures=1\r\nlogondelay=60000\r\n");
  const auto logOn = [&system](const std::string& user, const std::string& password,
                               const std::string& cookie) {
    const std::string body = EncodeForm({{"UName", user}, {"PWORD", password}});
    return SendRaw(system.port(),
                   "POST " + kGateway +
                       "logon HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n" +
                       (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n" + body);
  };
  // The first, successful logon is where the browser gets its device cookie.
  const Reply first = logOn("clinician", "Clinician-2024", "");
  const std::size_t at = first.head.find("Set-Cookie: CorvaneDevice");
  ASSERT_NE(at, std::string::npos) << first.head;
  const std::string line = first.head.substr(at, first.head.find("\r\n", at) - at);
  EXPECT_NE(line.find("; HttpOnly; SameSite=Strict"), std::string::npos) << line;
  // Skips the 12 characters of "Set-Cookie: " and ends at the first attribute, leaving name=value
  // to send back.
  const std::string cookie = line.substr(12, line.find(';') - 12);

  // Any other answer shows its status and the first 200 bytes of its body in the failure message.
  const auto outcome = [](const Reply& reply) -> std::string {
    if (reply.status == 302 && reply.head.find("logon-REJECT.htm") != std::string::npos)
      return "rejected";
    if (reply.contains("Web server is busy"))
      return "busy";
    if (reply.contains("name=\"ACCESS\""))
      return "logged on";
    return std::to_string(reply.status) + " " + reply.body.substr(0, 200);
  };
  struct Case {
    const char* what;
    std::string user;
    std::string password;
    std::string cookie;
    std::string expected;
  };
  // The cases run in order and share the failure count: the overlong fields are refused, the free
  // failure comes next, the second failure starts the delay, and only then does the device cookie
  // make a difference.
  const std::vector<Case> cases = {
      {"a name of 257 bytes", std::string(257, 'u'), "wrong", "", "rejected"},
      {"a password of 257 bytes", "clinician", std::string(257, 'p'), "", "rejected"},
      {"a name of 512 KiB", std::string(512 * 1024, 'u'), "wrong", "", "rejected"},
      {"a wrong password, free", "clinician", "wrong", "", "rejected"},
      {"a wrong password that starts the delay", "clinician", "wrong", "", "rejected"},
      {"the right password from an unknown client", "clinician", "Clinician-2024", "", "busy"},
      {"the right password from the browser", "clinician", "Clinician-2024", cookie, "logged on"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(logOn(c.user, c.password, c.cookie)), c.expected) << c.what;
  // Checks that the host still answers after the 512 KiB field.
  EXPECT_TRUE(system.alive());
}

}  // namespace
}  // namespace hostile
