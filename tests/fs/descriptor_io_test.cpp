// Whole reads and writes on descriptors: everything written arrives, reads stop at the end or
// at the limit, and a failing descriptor answers its errno.
#include "platform/fs/descriptor_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    for (const int fd : fds)
      if (fd >= 0)
        ::close(fd);
  }
  void closeWriter() {
    ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(DescriptorIoTest, WritesEverythingAndReadsToTheEndOrTheLimit) {
  const std::string bytes(40000, 'x');
  for (const std::size_t most : {std::string::npos, std::size_t{100}, std::size_t{0}}) {
    Pipe pipe;
    ASSERT_EQ(fsys::WriteAll(pipe.fds[1], bytes), 0);
    pipe.closeWriter();
    std::string text = "kept:";
    ASSERT_EQ(fsys::ReadAll(pipe.fds[0], text, most), 0);
    EXPECT_EQ(text, "kept:" + bytes.substr(0, most));
  }
}

TEST(DescriptorIoTest, AFailingDescriptorAnswersItsErrno) {
  std::string text;
  EXPECT_EQ(fsys::ReadAll(-1, text), EBADF);
  EXPECT_EQ(fsys::WriteAll(-1, "x"), EBADF);
  EXPECT_EQ(fsys::WriteAll(-1, ""), 0) << "nothing to write needs no descriptor";
}

}  // namespace
