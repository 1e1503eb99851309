#include "page_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "test_util.h"

namespace railgrid {
namespace {

// Pieces of many sizes: around the buffer's size, and far beyond it.
std::string Pieces(PageOutput& out) {
  std::string expected;
  for (size_t size : {size_t{1}, size_t{5000}, size_t{1} << 20, size_t{3},
                      (size_t{1} << 20) - 1, size_t{3} << 20, size_t{17}}) {
    const std::string piece(size, static_cast<char>('a' + size % 26));
    out.append(piece);
    out.append('|');
    out.append_large(piece);
    expected += piece;
    expected += '|';
    expected += piece;
  }
  return expected;
}

// A keeping output holds everything appended, in order, past the size of
// its first buffer; cleared, it starts again.
TEST(PageOutputTest, KeepsWhatIsAppended) {
  PageOutput out;
  const std::string expected = Pieces(out);
  EXPECT_TRUE(out.kept() == expected);
  out.clear();
  EXPECT_EQ(0u, out.kept().size());
  out.append("again");
  EXPECT_EQ("again", out.kept());
  EXPECT_TRUE(out.flush());
  EXPECT_EQ("again", out.kept());
}

// A large piece follows what is buffered before it, to a string and to a
// file descriptor, with the disk write-back started early or not.
TEST(PageOutputTest, LargePiecesInOrder) {
  std::string page;
  {
    PageOutput out(page);
    const std::string expected = Pieces(out);
    EXPECT_TRUE(out.flush());
    EXPECT_TRUE(page == expected);
  }
  for (bool early : {false, true}) {
    TempDir dir;
    const int fd = ::open(dir.file("page").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    std::string expected;
    {
      PageOutput out(fd);
      if (early) out.write_back_early();
      for (int i = 0; i < 4; ++i) expected += Pieces(out);
      EXPECT_TRUE(out.flush());
    }
    ::close(fd);
    EXPECT_TRUE(dir.read("page") == expected) << early;
  }
}

// Early write-back of a descriptor that is no file (a pipe) changes
// nothing of what is written.
TEST(PageOutputTest, WriteBackToAPipe) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  std::string expected;
  std::string received;
  {
    PageOutput out(fds[1]);
    out.write_back_early();
    const std::string piece(PageOutput::kWriteBackSize / 4 + 1, 'p');
    // The reader drains the pipe while the output writes into it.
    std::thread reader([&] {
      char buffer[65536];
      ssize_t got;
      while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<size_t>(got));
      }
    });
    for (int i = 0; i < 9; ++i) {
      out.append_large(piece);
      expected += piece;
    }
    EXPECT_TRUE(out.flush());
    ::close(fds[1]);
    reader.join();
  }
  ::close(fds[0]);
  EXPECT_TRUE(received == expected);
}

}  // namespace
}  // namespace railgrid
