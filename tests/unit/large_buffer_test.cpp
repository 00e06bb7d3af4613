// Large buffers: reserving keeps what std::string::reserve keeps, and on Linux the room of a
// large buffer is advised for huge pages, whole huge pages only. The advice shows in the
// "VmFlags" line of /proc/self/smaps as "hg", whether or not huge pages are free at the moment.

#include "shell/large_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#endif

namespace lumerik::shell {
namespace {

struct ReserveCase {
  const char* name;
  std::string content;
  std::size_t capacity;
};

class ReserveLarge : public ::testing::TestWithParam<ReserveCase> {};

TEST_P(ReserveLarge, KeepsTheContentAndMakesTheRoom) {
  std::string buffer = GetParam().content;
  const std::size_t before = buffer.capacity();
  reserve_large(buffer, GetParam().capacity);
  EXPECT_EQ(buffer, GetParam().content);
  EXPECT_GE(buffer.capacity(), GetParam().capacity);
  EXPECT_GE(buffer.capacity(), before);
  // The room can be written to its end and read back.
  const std::size_t size = buffer.size();
  buffer.resize(buffer.capacity(), 'x');
  EXPECT_EQ(buffer.compare(0, size, GetParam().content), 0);
  if (buffer.size() > size) {
    EXPECT_EQ(buffer.back(), 'x');
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReserveLarge,
    ::testing::Values(ReserveCase{"EmptySmall", "", 100}, ReserveCase{"EmptyZero", "", 0},
                      ReserveCase{"ContentSmaller", std::string(5000, 'a'), 10},
                      ReserveCase{"HugePageLessOne", "abc", huge_page_size - 1},
                      ReserveCase{"HugePage", "abc", huge_page_size},
                      ReserveCase{"EmptyLarge", "", 9 * huge_page_size + 123},
                      ReserveCase{"ContentLarge", std::string(3 << 20, '\x7f'), 8 << 20}),
    [](const auto& c) { return std::string(c.param.name); });

#ifdef __linux__

struct Mapping {
  std::uintptr_t begin, end;
  bool huge_advised;
};

std::vector<Mapping> own_mappings() {
  std::vector<Mapping> mappings;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  while (std::getline(smaps, line)) {
    if (line.starts_with("VmFlags:")) {
      std::istringstream flags(line.substr(8));
      std::string flag;
      while (flags >> flag) {
        if (flag == "hg" && !mappings.empty()) mappings.back().huge_advised = true;
      }
      continue;
    }
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    if (dash == std::string::npos || space == std::string::npos || dash > space) continue;
    if (line.find(':') < dash) continue;  // a field line such as "Size:"
    mappings.push_back({std::stoull(line.substr(0, dash), nullptr, 16),
                        std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16), false});
  }
  return mappings;
}

// The parts of [begin, end) whose pages are advised for huge pages, merged.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> advised_within(std::uintptr_t begin,
                                                                      std::uintptr_t end) {
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> parts;
  for (const Mapping& m : own_mappings()) {
    if (!m.huge_advised || m.end <= begin || m.begin >= end) continue;
    const std::uintptr_t from = std::max(m.begin, begin), to = std::min(m.end, end);
    if (!parts.empty() && parts.back().second == from)
      parts.back().second = to;
    else
      parts.emplace_back(from, to);
  }
  return parts;
}

bool kernel_has_huge_pages() {
  return std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled");
}

std::uintptr_t round_up(std::uintptr_t a) {
  return (a + huge_page_size - 1) & ~(huge_page_size - 1);
}
std::uintptr_t round_down(std::uintptr_t a) {
  return a & ~(huge_page_size - 1);
}

// An anonymous mapping of its own, so that nothing else in the process shares its pages.
class OwnMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kernel_has_huge_pages()) GTEST_SKIP() << "this kernel has no transparent huge pages";
    memory_ = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory_, MAP_FAILED);
    base_ = reinterpret_cast<std::uintptr_t>(memory_);
  }
  void TearDown() override {
    if (memory_ && memory_ != MAP_FAILED) ::munmap(memory_, size);
  }
  static constexpr std::size_t size = 6 * huge_page_size;
  void* memory_ = nullptr;
  std::uintptr_t base_ = 0;
};

TEST_F(OwnMapping, AdvisesExactlyTheWholeHugePagesInsideTheRange) {
  // Starts a page and a byte in and ends a page and a byte short: the range covers at least
  // three whole huge pages wherever the mapping lies, and partial ones at both ends.
  const std::uintptr_t begin = base_ + 4097, end = base_ + size - 4097;
  prefer_huge_pages(reinterpret_cast<void*>(begin), end - begin);
  const auto parts = advised_within(base_, base_ + size);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].first, round_up(begin));
  EXPECT_EQ(parts[0].second, round_down(end));
}

TEST_F(OwnMapping, RangesWithoutAWholeHugePageAreLeftAlone) {
  const std::uintptr_t aligned = round_up(base_);
  for (auto [from, to] : {std::pair{aligned + 1, aligned + huge_page_size + 1},
                          std::pair{aligned, aligned + huge_page_size - 1},
                          std::pair{aligned + 4096, aligned + 4096}}) {
    prefer_huge_pages(reinterpret_cast<void*>(from), to - from);
  }
  EXPECT_TRUE(advised_within(base_, base_ + size).empty());
}

TEST_F(OwnMapping, ContentIsKept) {
  auto* bytes = static_cast<unsigned char*>(memory_);
  for (std::size_t i = 0; i < size; i += 4096) bytes[i] = static_cast<unsigned char>(i >> 12);
  prefer_huge_pages(memory_, size);
  for (std::size_t i = 0; i < size; i += 4096)
    ASSERT_EQ(bytes[i], static_cast<unsigned char>(i >> 12)) << i;
}

TEST(LargeBufferAdvice, TheRoomOfALargeBufferIsAdvised) {
  if (!kernel_has_huge_pages()) GTEST_SKIP() << "this kernel has no transparent huge pages";
  std::string large = "head";
  reserve_large(large, 8 << 20);
  const auto room = reinterpret_cast<std::uintptr_t>(large.data() + large.size());
  const auto room_end = reinterpret_cast<std::uintptr_t>(large.data() + large.capacity());
  // Every whole huge page of the room (memory that the heap reuses may have been advised
  // before, so the parts around them are not looked at).
  const auto parts = advised_within(round_up(room), round_down(room_end));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].first, round_up(room));
  EXPECT_EQ(parts[0].second, round_down(room_end));
  EXPECT_EQ(large, "head");
}

#endif

}  // namespace
}  // namespace lumerik::shell
