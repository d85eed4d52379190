// JPEG encoding of the chart's pixels through the libjpeg API: the whole picture as 24-bit
// colour, baseline, the floating-point DCT, every other parameter as libjpeg's defaults leave
// it.
#pragma once

#include <string>

struct JpegOutcome {
  bool ok = false;
  std::string bytes;  // the JPEG file when ok
  int errorCode = 0;  // libjpeg's message number when not ok
};

// Encodes width x height pixels laid out as Cairo's RGB24 surface keeps them (rows of `stride`
// bytes, each pixel blue, green, red, unused). Never raises; an allocation failure outside
// libjpeg reports error code -1.
JpegOutcome EncodeJpeg(const unsigned char* pixels, int width, int height, int stride,
                       int quality = 90);
