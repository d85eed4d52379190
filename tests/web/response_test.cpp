// What a response sends: status line, header lines, cookies, body, stream and redirect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <streambuf>

#include "platform/rtl/datetime.h"
#include "platform/web/recording_sink.h"
#include "platform/web/response.h"

namespace web {
namespace {

// Runs the test in a given time zone and puts the previous one back.
class TimeZone {
 public:
  // Saves TZ only if it is set, so the destructor can tell an unset variable from a set one.
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ"))
      saved_ = old;
    setenv("TZ", zone, 1);
    // tzset rereads TZ, so local-time conversions in the test use the new zone.
    tzset();
  }
  // Puts back the saved value, or removes TZ if none was saved, then calls tzset so that later
  // tests see the old zone.
  ~TimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Adds the date and time parts as TDateTime values; at(2008, 3, 5, 14, 7, 0) is 5 Mar 2008
// 14:07:00 local time.
rtl::TDateTime at(int y, int m, int d, int h, int n, int s) {
  return rtl::EncodeDate(y, m, d) + rtl::EncodeTime(h, n, s, 0);
}

// name becomes the test's name, zone is the TZ in force, and text is the exact header value
// expected.
struct CookieCase {
  const char* name;
  const char* zone;
  TCookie cookie;
  std::string text;
};
// Lets gtest show a failing case by its name rather than by the raw bytes of the struct.
void PrintTo(const CookieCase& c, std::ostream* out) {
  *out << c.name;
}

class CookieText : public testing::TestWithParam<CookieCase> {};

TEST_P(CookieText, IsWrittenAsTheFrameworkWritesIt) {
  const CookieCase& c = GetParam();
  // Set for each case because the expiry is given in local time and written in GMT.
  TimeZone zone(c.zone);
  EXPECT_EQ(c.cookie.HeaderValue(), c.text);
}

// Cases, named by their name field: without secure the text ends in "; ", and secure ends it with
// no separator. Empty domain and path are left out, expiry -1 writes no expires, and HttpOnly and
// SameSite come before secure. CR and LF are dropped from name and value. Under AEST-10, 08:00 on
// 5 Mar is 22:00 on 4 Mar GMT. Under the CET rule 1 Jul falls in summer time, so 12:00 becomes
// 10:00 GMT.
INSTANTIATE_TEST_SUITE_P(
    Table, CookieText,
    testing::Values(
        CookieCase{
            "AllPartsNotSecureEndInSeparator",
            "UTC0",
            {"Corvane_bob", "12345", "www.x.org", "/", at(2008, 3, 5, 14, 7, 0), false, false, ""},
            "Corvane_bob=12345; domain=www.x.org; path=/; "
            "expires=Wed, 05 Mar 2008 14:07:00 GMT; "},
        CookieCase{"SecureEndsTheText",
                   "UTC0",
                   {"Corvane_bob", "Deleted", "www.x.org", "/secure/", at(2008, 2, 19, 14, 7, 0),
                    true, false, ""},
                   "Corvane_bob=Deleted; domain=www.x.org; path=/secure/; "
                   "expires=Tue, 19 Feb 2008 14:07:00 GMT; secure"},
        CookieCase{"LocalTimeIsConvertedToGmt",
                   "AEST-10",
                   {"a", "1", "", "", at(2008, 3, 5, 8, 0, 0), false, false, ""},
                   "a=1; expires=Tue, 04 Mar 2008 22:00:00 GMT; "},
        CookieCase{"SummerTimeOffsetOfThatDate",
                   "CET-1CEST,M3.5.0,M10.5.0/3",
                   {"a", "1", "", "", at(2008, 7, 1, 12, 0, 0), false, false, ""},
                   "a=1; expires=Tue, 01 Jul 2008 10:00:00 GMT; "},
        CookieCase{"SessionCookieHasNoExpiry",
                   "UTC0",
                   {"s", "v", "", "/", -1, false, false, ""},
                   "s=v; path=/; "},
        CookieCase{"HttpOnlyAndSameSiteComeBeforeSecure",
                   "UTC0",
                   {"Corvane_bob", "12345", "", "/", at(2008, 3, 5, 14, 7, 0), true, true, "Lax"},
                   "Corvane_bob=12345; path=/; expires=Wed, 05 Mar 2008 14:07:00 GMT; HttpOnly; "
                   "SameSite=Lax; secure"},
        CookieCase{"LineBreaksCannotStartAHeader",
                   "UTC0",
                   {"a\r\nX-Evil: 1", "b\n", "", "", -1, false, false, ""},
                   "aX-Evil: 1=b; "}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing set, the response is status 200 with type text/html, a Content-Length of 0 and no
// body.
TEST(Response, DefaultsToAnEmptyHtmlAnswer) {
  RecordingSink sink;
  TWebResponse response(sink);
  response.SendResponse();
  EXPECT_EQ(sink.statusCode, 200);
  EXPECT_EQ(sink.statusText, "200 OK");
  EXPECT_EQ(sink.headers, "Content-Type: text/html\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(sink.body, "");
}

TEST(Response, SendsCookiesCustomHeadersTypeAndLengthInThatOrder) {
  TimeZone zone("UTC0");
  RecordingSink sink;
  TWebResponse response(sink);
  response.SetStatusCode(404);
  response.SetContentType("text/plain");
  response.SetContent("missing");
  response.SetCustomHeader("X-One", "1");
  response.SetCustomHeader("x-one", "2");  // replaces, whatever the case
  // Each entry gives one Set-Cookie line in list order. Per the expected text, "a=3" goes out as
  // a=1, the first value for that name, and "bare", having no '=', gives no line.
  response.SetCookieField(TStrings{"a=1", "b=2", "a=3", "bare"}, "d.org", "/p",
                          at(2008, 3, 5, 14, 7, 0), true);
  response.SendResponse();
  EXPECT_EQ(sink.statusText, "404 Not Found");
  // Cookies come first, then custom headers with the last name's spelling, then Content-Type and
  // Content-Length. Each line ends in CRLF and an empty line closes the block.
  EXPECT_EQ(
      sink.headers,
      "Set-Cookie: a=1; domain=d.org; path=/p; expires=Wed, 05 Mar 2008 14:07:00 GMT; secure\r\n"
      "Set-Cookie: b=2; domain=d.org; path=/p; expires=Wed, 05 Mar 2008 14:07:00 GMT; secure\r\n"
      "Set-Cookie: a=1; domain=d.org; path=/p; expires=Wed, 05 Mar 2008 14:07:00 GMT; secure\r\n"
      "x-one: 2\r\n"
      "Content-Type: text/plain\r\n"
      "Content-Length: 7\r\n\r\n");
  EXPECT_EQ(sink.body, "missing");
  // Sent once only.
  response.SetContent("again");
  response.SendResponse();
  // The second SendResponse writes nothing, so the body still holds the first content.
  EXPECT_EQ(sink.body, "missing");
}

TEST(Response, StatusCodesKeepTheirNumber) {
  EXPECT_EQ(StatusText(302), "302 Moved Temporarily");
  EXPECT_EQ(StatusText(500), "500 Internal Server Error");
  // A code with no text of its own takes the text of its hundred: 299 reads Success and 599 Server
  // Error.
  EXPECT_EQ(StatusText(299), "299 Success");
  EXPECT_EQ(StatusText(599), "599 Server Error");
}

TEST(Response, ContentStreamIsSentFromItsPositionAndTakesThePlaceOfContent) {
  RecordingSink sink;
  TWebResponse response(sink);
  response.SetContent("ignored");
  // Built with an explicit length of 15 because the embedded zero byte would end a C string there.
  auto stream = std::make_unique<std::istringstream>(std::string("\xff\xd8 binary\0 jpeg", 15));
  stream->seekg(2);
  response.SetContentType("image/jpeg");
  response.SetContentStream(std::move(stream));
  // The stream is sent from its read position: 15 bytes less the 2 skipped leave 13, and
  // ContentLength already reports that before sending.
  EXPECT_EQ(response.ContentLength(), 13);
  response.SendResponse();
  EXPECT_EQ(sink.header("Content-Length"), "13");
  EXPECT_EQ(sink.body, std::string(" binary\0 jpeg", 13));
}

// A stream that cannot tell its size (no seeking) is sent whole as well, and so is a large one
// that can.
TEST(Response, ContentStreamsWithAndWithoutAKnownSizeAreSentWhole) {
  // Hands out its text in pieces of three bytes and cannot seek.
  class Trickle : public std::streambuf {
   public:
    // Has no seek override, so seeking fails and the response cannot learn the size before reading
    // to the end.
    explicit Trickle(std::string text) : text_(std::move(text)) {}

   protected:
    // Exposes the next piece of at most three bytes and returns its first byte without consuming
    // it. The 26-byte text below arrives as eight pieces of three and one of two, then eof.
    int_type underflow() override {
      if (next_ >= text_.size())
        return traits_type::eof();
      const std::size_t piece = std::min<std::size_t>(3, text_.size() - next_);
      char* begin = text_.data() + next_;
      setg(begin, begin, begin + piece);
      next_ += piece;
      return traits_type::to_int_type(*begin);
    }

   private:
    std::string text_;
    std::size_t next_ = 0;
  };
  struct TrickleStream : std::istream {
    // The istream base is built before the buffer member exists, so it starts with no buffer and
    // the member is attached in the body.
    explicit TrickleStream(std::string text) : std::istream(nullptr), buffer(std::move(text)) {
      rdbuf(&buffer);
    }
    Trickle buffer;
  };
  const std::string text = "a stream of unknown length";
  RecordingSink unknown;
  TWebResponse first(unknown);
  first.SetContentStream(std::make_unique<TrickleStream>(text));
  first.SendResponse();
  EXPECT_EQ(unknown.body, text);

  // 3 MiB plus 5 bytes of the pattern i*31%251, starting with a zero byte. Any byte dropped or
  // misplaced anywhere in the large body changes the comparison.
  std::string large(3 * 1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<char>(i * 31 % 251);
  RecordingSink known;
  TWebResponse second(known);
  second.SetContentStream(std::make_unique<std::istringstream>(large));
  second.SendResponse();
  EXPECT_EQ(known.body, large);
}

TEST(Response, ContentLengthLimitsTheBodyAndTheHeaderTellsWhatWasSent) {
  RecordingSink limited;
  TWebResponse shorter(limited);
  shorter.SetContent("abcdef");
  // The length cuts the six-byte content to three bytes, and the header reports those three.
  shorter.SetContentLength(3);
  shorter.SendResponse();
  EXPECT_EQ(limited.body, "abc");
  EXPECT_EQ(limited.header("content-length"), "3");

  RecordingSink overstated;
  TWebResponse longer(overstated);
  longer.SetContent("abc");
  // Overstating adds no padding: only three bytes exist, and the header reports 3, not 100.
  longer.SetContentLength(100);
  longer.SendResponse();
  EXPECT_EQ(overstated.body, "abc");
  EXPECT_EQ(overstated.header("Content-Length"), "3");
}

TEST(Response, RedirectAnswersAtOnceAndLaterContentIsNotSent) {
  RecordingSink sink;
  TWebResponse response(sink);
  response.Cookies().push_back(TCookie{"a", "1", "", "", -1, false, false, ""});
  response.SetContent("before");
  // The redirect goes out at once and marks the response sent. The later SetContent, SendResponse
  // and second SendRedirect leave the sink unchanged: 302, the first URL, and no headers, cookie
  // or body.
  response.SendRedirect("http://host/page.htm?x=1");
  EXPECT_TRUE(response.Sent());
  response.SetContent("after");
  response.SendResponse();
  response.SendRedirect("http://elsewhere/");
  EXPECT_EQ(sink.statusCode, 302);
  EXPECT_EQ(sink.redirectUrl, "http://host/page.htm?x=1");
  EXPECT_EQ(sink.headers, "");
  EXPECT_EQ(sink.body, "");
}

TEST(Response, HeaderValuesCannotCarryLineBreaks) {
  RecordingSink sink;
  TWebResponse response(sink);
  // CR and LF are removed, so the injected text stays inside the X-Name value and no Set-Cookie or
  // X line appears.
  response.SetCustomHeader("X-Name", "a\r\nSet-Cookie: evil=1");
  response.SetContentType("text/html\r\nX: y");
  response.SendResponse();
  EXPECT_EQ(sink.header("X-Name"), "aSet-Cookie: evil=1");
  EXPECT_EQ(sink.header("Set-Cookie"), "");
  EXPECT_EQ(sink.header("X"), "");
}

}  // namespace
}  // namespace web
