// The graph page in a real browser against the real chart extension: choosing a test draws its
// chart inside the page; a chart that cannot be drawn leaves a message instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/KtStringManip.h"
#include "tests/pages/host_launch.h"
#include "tests/pages/page_fixtures.h"

namespace {

namespace fs = std::filesystem;
using pages_test::PageSandbox;

// Two choices as the graph builder writes them: the Potassium example, and a test whose
// parameters draw nothing.
constexpr const char* kChoices =
    "<input type = \"radio\" name = \"testcode\" value =\"K\" onclick = "
    "\"showgraph('&xmin=38353&xmax=38363.5&ymin=3.33&ymax=5.37&counts=3&s2.cval=3.5&s2.lthkn=1"
    "&s2.lcol=yellow&s3.cval=5.2&s3.lthkn=2&s3.lcol=red&ytitle=Potassium%20mmol/L&s1.data=38353,"
    "4.1;38363.5,4.4')\">Potassium \r\n"
    "<input type = \"radio\" name = \"testcode\" value =\"X\" onclick = \"showgraph('&xmin=1')\">"
    "Nothing to draw \r\n";

// Chooses the test named in the address's fragment once the page has loaded (test only).
constexpr const char* kChooser =
    "<script>window.addEventListener('load', function () { document.querySelector("
    "'input[value=\"' + location.hash.slice(1) + '\"]').click(); });</script></body>";

// Runs headless Chromium with a profile in a temporary folder for this call; the virtual time
// budget lets page scripts run before the dump or screenshot. Stderr is dropped and stdout
// returned, empty when popen fails. Arguments go into a shell command unquoted, so callers quote
// the address.
std::string RunChromium(const std::string& arguments) {
  gateway_test::TempFolder profile;
  const std::string command =
      "/usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-background-networking "
      "--disable-component-update --disable-sync --no-first-run --hide-scrollbars "
      "--virtual-time-budget=10000 --user-data-dir=" +
      profile.path().string() + " " + arguments + " 2>/dev/null";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

TEST(GraphPageTest, ChoosingATestDrawsItsChartInThePage) {
  if (!fs::exists("/usr/bin/chromium"))
    GTEST_SKIP() << "Chromium is not installed";
  PageSandbox sandbox("corvaneroot=\r\ngraphdefaults=xisdate=yes&xgcount=5\r\n");
  pages_test::SetPatient(sandbox.slot());
  std::string templateText =
      gateway_test::ReadText(pages_test::SiteFolder() / "templates" / "graphpagenew.htm");
  // The choices replace the radio tag, and the chooser script is put just before </body>, so it
  // runs on load; this needs the template to hold those exact strings.
  templateText =
      StrReplaceAll(StrReplaceAll(templateText, "<#GRAPHRADIO>", kChoices), "</body>", kChooser);
  gateway_test::TempFolder pages;
  // The filled page is served from this folder through the /t/ alias below.
  gateway_test::WriteText(pages.path() / "graph.htm", sandbox.ProduceText(templateText));

  pages_test::HostLaunch host({"--site", pages_test::SiteFolder().string(), "--extensions",
                               CORVANE_CHART_EXTENSION_DIR, "--alias",
                               "/t/=" + pages.path().string()});
  // Port 0 means the host did not start.
  ASSERT_NE(host.Port(), 0);
  const std::string page = "http://127.0.0.1:" + std::to_string(host.Port()) + "/t/graph.htm";

  // The #K fragment makes the chooser click Potassium; the dumped DOM must show a ready chart
  // whose image comes from a blob.
  const std::string drawn = RunChromium("--dump-dom '" + page + "#K'");
  EXPECT_NE(drawn.find("data-state=\"ready\""), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("alt=\"Chart of Potassium over time\" src=\"blob:"), std::string::npos)
      << drawn;

  // The X choice draws nothing, so the page must show the error state and its message.
  const std::string failed = RunChromium("--dump-dom '" + page + "#X'");
  EXPECT_NE(failed.find("data-state=\"error\""), std::string::npos) << failed;
  EXPECT_NE(failed.find("The chart could not be drawn."), std::string::npos) << failed;

  fs::create_directories(pages_test::ArtifactFolder());
  // Screenshots at desktop and phone sizes; each image is removed first, so the exists check shows
  // this run wrote it.
  for (const auto& [name, size] : {std::pair<std::string, std::string>{"graph", "1280,900"},
                                   std::pair<std::string, std::string>{"graph-phone", "390,844"}}) {
    const fs::path image = pages_test::ArtifactFolder() / (name + ".png");
    fs::remove(image);
    RunChromium("--screenshot=" + image.string() + " --window-size=" + size + " '" + page + "#K'");
    EXPECT_TRUE(fs::exists(image)) << image;
  }
}

}  // namespace
