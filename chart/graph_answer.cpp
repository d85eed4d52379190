/*
 * Turns a drawn chart into the "/graph" answer. AnswerChart picks the case from the draw result
 * and the image file name. With a name, ImageFileAnswer checks it, encodes the bitmap to JPEG,
 * writes it into the image folder and answers a page whose image address is webPath plus the name.
 * Without a name, the JPEG bytes themselves are the answer. Any exception becomes a short "Image
 * Failed" page, or an empty answer if even that fails.
 */
#include "chart/graph_answer.h"

#include "chart/html_text.h"
#include "chart/image_folder.h"
#include "chart/jpeg_writer.h"

namespace plotserve {
namespace {

std::string ErrorPage(const std::string& message) {
  // The message goes in as given, so callers escape any request text themselves.
  return "<html><body><b>ERROR:</b> " + message + "</body><html>";
}

JpegOutcome EncodeChart(Tgraphmodule& chart) {
  Canvas* canvas = chart.Bitmap.GetCanvas();
  if (canvas == nullptr) {
    // With no canvas the outcome keeps its defaults: not ok, error code 0.
    return JpegOutcome{};
  }
  return EncodeJpeg(canvas->Pixels(), canvas->Width(), canvas->Height(), canvas->Stride());
}

GraphAnswer ImageFileAnswer(Tgraphmodule& chart, const std::string& imageFile,
                            const std::string& webPath, const std::string& imageFolder) {
  const std::string path = imageFolder + imageFile;
  // Built once so that a refused name and a failed write answer with the same page.
  const std::string cannotCreate = ErrorPage("Cannot create file " + HtmlEscape(path));
  if (!IsImageFileName(imageFile)) {
    return {cannotCreate};
  }
  const JpegOutcome jpeg = EncodeChart(chart);
  if (!jpeg.ok) {
    return {ErrorPage("JPEG error #" + std::to_string(jpeg.errorCode))};
  }
  if (!WriteImageFile(imageFolder, imageFile, jpeg.bytes)) {
    return {cannotCreate};
  }
  return {"<html><body><img src=\"" + HtmlEscape(webPath + imageFile) + "\"></body><html>"};
}

}  // namespace

GraphAnswer AnswerChart(Tgraphmodule& chart, std::uint8_t result, const std::string& imageFile,
                        const std::string& webPath, const std::string& imageFolder,
                        const ChartLog& log) noexcept {
  try {
    // A failed step number (for example 5) gives an empty answer without an image file, or "Data
    // set returned error 5" with one.
    if (result != 0) {
      if (imageFile.empty()) {
        return {};
      }
      return {ErrorPage("Data set returned error " + std::to_string(result))};
    }
    log("Drew the graph ok");
    // A missing bitmap is thrown so that the catch below answers "Image Failed".
    if (chart.Bitmap.GetCanvas() == nullptr) {
      throw std::runtime_error("no bitmap");
    }
    if (!imageFile.empty()) {
      return ImageFileAnswer(chart, imageFile, webPath, imageFolder);
    }
    JpegOutcome jpeg = EncodeChart(chart);
    if (!jpeg.ok) {
      throw std::runtime_error("encoding failed");
    }
    GraphAnswer answer{std::move(jpeg.bytes), true};
    log("Created Streams ok");
    return answer;
  } catch (...) {
    // Making the image, or anything while answering from memory, failed.
    try {
      log("Image failed to create");
      GraphAnswer answer{"<p>Image Failed</p>"};
      log("Created Streams ok");
      return answer;
    } catch (...) {
      return {};
    }
  }
}

}  // namespace plotserve
