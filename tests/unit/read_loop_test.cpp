// The whole-file read loop with a scripted file: the size that the system reported against
// what the reads then deliver.

#include "commands/read_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace lumerik::commands {
namespace {

// Delivers `content` in reads of at most `chunk` bytes and records the room of each call.
struct ScriptedFile {
  std::string content;
  // The default chunk of 1 << 20 bytes means any read smaller than 1 MiB is served in a single
  // call.
  std::size_t chunk = 1 << 20;
  // npos means the file never fails.
  std::size_t fail_at = std::string::npos;  // offset at which a read fails
  std::size_t offset = 0;
  // The room offered by each call, in order, so the tests can count reads and check the size of
  // each.
  std::vector<std::size_t> rooms = {};

  std::expected<std::size_t, std::string> operator()(char* into, std::size_t room) {
    rooms.push_back(room);
    // The failure check comes before the copy, so every call at or past fail_at fails. When
    // fail_at equals the content size, only the probe read at end of file fails.
    if (offset >= fail_at) return std::unexpected(std::string("read failed"));
    // n becomes 0 once offset reaches the content size; that zero is the end-of-file signal the
    // loop waits for.
    const std::size_t n = std::min({room, chunk, content.size() - offset});
    std::memcpy(into, content.data() + offset, n);
    offset += n;
    return n;
  }
};

// A repeating alphabet, so a dropped, doubled or shifted chunk shows up as a mismatch.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(ReadLoop, ReportedSizeFillsOneBufferThenOneSmallReadFindsTheEnd) {
  ScriptedFile file{pattern(100000)};
  auto got = read_to_end(std::uint64_t{100000}, std::ref(file));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, file.content);
  // A capacity of exactly 100000 shows the buffer was reserved once from the reported size, and
  // the probe read did not enlarge it.
  EXPECT_EQ(got->capacity(), 100000u) << "the buffer is sized once, exactly";
  ASSERT_EQ(file.rooms.size(), 2u);
  EXPECT_EQ(file.rooms[0], 100000u);
  // The second call offers room for only 32 bytes: a small probe whose zero result confirms that
  // nothing follows the reported size.
  EXPECT_EQ(file.rooms[1], 32u);
}

TEST(ReadLoop, EverythingUpToEndOfFileWhateverTheReportedSize) {
  // The reported sizes cover zero, values around the 32-byte probe, a wrong size, the exact size
  // and an oversize one. A 7-byte chunk forces many short reads.
  for (std::size_t reported : {0, 1, 31, 32, 33, 4096, 100000, 250000}) {
    for (std::size_t chunk : {7, 4096, 1 << 20}) {
      ScriptedFile file{pattern(100000), chunk};
      auto got = read_to_end(std::uint64_t{reported}, std::ref(file));
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, file.content) << "reported " << reported << ", chunk " << chunk;
    }
  }
  ScriptedFile unknown{pattern(70000), 1000};
  // With no reported size, the loop still reads to the end.
  EXPECT_EQ(read_to_end(std::nullopt, std::ref(unknown)), unknown.content);
}

TEST(ReadLoop, AFailedReadIsTheErrorAndIsNotRepeated) {
  // With chunk 1000 and fail_at 3000, the calls at offsets 0, 1000 and 2000 succeed and the fourth
  // fails. That makes four rooms in all, which shows the failed read is not tried again.
  ScriptedFile file{pattern(5000), 1000, 3000};
  EXPECT_EQ(read_to_end(std::uint64_t{5000}, std::ref(file)),
            std::unexpected(std::string("read failed")));
  EXPECT_EQ(file.rooms.size(), 4u);
  ScriptedFile in_probe{pattern(5000), 5000, 5000};
  EXPECT_EQ(read_to_end(std::uint64_t{5000}, std::ref(in_probe)),
            std::unexpected(std::string("read failed")));
}

// 1 << 63 bytes cannot be reserved, so the result is "out of memory" before the reader is ever
// called.
TEST(ReadLoop, ASizeBeyondMemoryIsOutOfMemory) {
  ScriptedFile file{"x"};
  EXPECT_EQ(read_to_end(std::uint64_t{1} << 63, std::ref(file)),
            std::unexpected(std::string("out of memory")));
  EXPECT_TRUE(file.rooms.empty()) << "nothing is read when the buffer cannot be had";
}

}  // namespace
}  // namespace lumerik::commands
