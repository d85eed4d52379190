// The answers of a drawn chart that depend on the image folder and on encoding failures,
// which the host cannot be made to show: a folder that cannot be written, an empty picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "chart/graph_answer.h"
#include "jpeg_decode.h"

#include <jerror.h>

namespace {

namespace fs = std::filesystem;

// Answer's logging lambda captures this struct by reference, so Draw hands it out behind a
// unique_ptr whose address stays fixed.
struct Drawn {
  Tgraphmodule chart;
  std::uint8_t result = 0;
  std::vector<std::string> log;
};

std::unique_ptr<Drawn> Draw(const std::string& text) {
  auto drawn = std::make_unique<Drawn>();
  std::string imageFile;
  // The file name read from the request is dropped, because each test passes its own to Answer.
  // The empty logger keeps request-reading lines out, so log holds only the lines that AnswerChart
  // adds.
  plotserve::ReadChartRequest(text, drawn->chart, imageFile, [](const std::string&) {});
  drawn->result = drawn->chart.DrawGraph();
  return drawn;
}

plotserve::GraphAnswer Answer(Drawn& drawn, const std::string& imageFile, const std::string& folder,
                              const std::string& webPath = "") {
  return plotserve::AnswerChart(drawn.chart, drawn.result, imageFile, webPath, folder,
                                [&drawn](const std::string& line) { drawn.log.push_back(line); });
}

const char* const kChart = "xmin=0&xmax=10&ymin=0&ymax=10&counts=1&s1.data=1,1;9,9";

TEST(GraphAnswerTest, FolderThatCannotBeWrittenAnswersCannotCreateFile) {
  // A plain file stands where a folder would be, so "<blocker>/images/" cannot be created under
  // it. The pid in the name keeps parallel runs apart.
  const fs::path blocker =
      fs::temp_directory_path() / ("chart_blocker_" + std::to_string(getpid()));
  std::ofstream(blocker).put('x');
  auto drawn = Draw(kChart);
  ASSERT_EQ(drawn->result, 0);
  const std::string folder = blocker.string() + "/images/";
  const auto answer = Answer(*drawn, "c.jpg", folder);
  EXPECT_FALSE(answer.isImage);
  EXPECT_EQ(answer.content,
            "<html><body><b>ERROR:</b> Cannot create file " + folder + "c.jpg</body><html>");
  EXPECT_EQ(drawn->log, std::vector<std::string>{"Drew the graph ok"});
  fs::remove(blocker);
}

TEST(GraphAnswerTest, EncodingFailureAnswersTheJpegErrorNumber) {
  // A 0 by 0 picture still draws with result 0, but encoding fails with libjpeg's
  // JERR_EMPTY_IMAGE, and that number appears in the answer.
  auto drawn = Draw(std::string(kChart) + "&gsize=0,0");
  ASSERT_EQ(drawn->result, 0);
  const fs::path folder = fs::temp_directory_path() / ("chart_enc_" + std::to_string(getpid()));
  const auto answer = Answer(*drawn, "c.jpg", folder.string() + "/");
  EXPECT_EQ(answer.content, "<html><body><b>ERROR:</b> JPEG error #" +
                                std::to_string(JERR_EMPTY_IMAGE) + "</body><html>");
  // A failed encoding leaves no file behind in the folder.
  EXPECT_FALSE(fs::exists(folder / "c.jpg"));
  fs::remove_all(folder);

  auto inMemory = Draw(std::string(kChart) + "&gsize=0,0");
  // With an empty file name the answer is expected to carry the image itself. The failure shows as
  // a short page, and the log records the failure before the streams line.
  const auto failed = Answer(*inMemory, "", "/nonexistent/");
  EXPECT_FALSE(failed.isImage);
  EXPECT_EQ(failed.content, "<p>Image Failed</p>");
  EXPECT_EQ(inMemory->log, (std::vector<std::string>{"Drew the graph ok", "Image failed to create",
                                                     "Created Streams ok"}));
}

TEST(GraphAnswerTest, ImagePageEscapesItsAddress) {
  auto drawn = Draw(kChart);
  const fs::path folder = fs::temp_directory_path() / ("chart_page_" + std::to_string(getpid()));
  // The quote in the web path must come out as &quot; inside the src attribute. The file itself is
  // written under folder, where it is read back and decoded.
  const auto answer = Answer(*drawn, "ab.jpg", folder.string() + "/", "/im\"ages/");
  EXPECT_EQ(answer.content, "<html><body><img src=\"/im&quot;ages/ab.jpg\"></body><html>");
  std::ifstream in(folder / "ab.jpg", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto image = DecodeJpeg(bytes);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 575);
  fs::remove_all(folder);
}

}  // namespace
