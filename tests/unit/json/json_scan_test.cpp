#include "json/json_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace lumerik::bridge::json_scan {
namespace {

const Blocks all_ways[] = {Blocks::none, Blocks::sse2, Blocks::avx2};

TEST(JsonScan, EveryWayOfSkippingIntegerElementsVouchesOnlyForGoodOnes) {
  // The integer run scanners that this processor has, with the trouble at every offset of
  // their blocks: each vouches only for whole elements "d," of the clean run in front of the
  // first bad element, and for every element that ends before the block holding it; and
  // counts the elements it vouched for.
  std::string base;
  for (int i = 0; i < 40; ++i) base += std::to_string(i * 7 % 256) + ",";
  for (std::string bad : {"01", "", "-0", "1.5", "1e3", " 2", "\"s\"", "00", "0", "]"}) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      const std::string text = base.substr(0, base.size() - at) + bad + "," + base + "9]";
      // The clean run: elements of digits without a leading zero, each followed by a comma.
      std::size_t clean = 0;
      for (std::size_t i = 0;; ++i) {
        std::size_t digits = i;
        while (text[i] >= '0' && text[i] <= '9') ++i;
        if (i == digits || text[i] != ',' || (text[digits] == '0' && i - digits > 1)) break;
        clean = i + 1;
      }
      for (Blocks way : all_ways) {
        if (way > best_blocks()) continue;
        SCOPED_TRACE(text + " way " + std::to_string(static_cast<int>(way)));
        const std::size_t block = way == Blocks::avx2 ? 32 : 16;
        const char* begin = text.data();
        std::size_t elements = 0;
        const auto vouched = static_cast<std::size_t>(
            skip_integer_elements(begin, begin + text.size(), way, elements) - begin);
        EXPECT_LE(vouched, clean);
        EXPECT_TRUE(vouched == 0 || text[vouched - 1] == ',');
        EXPECT_EQ(elements,
                  static_cast<std::size_t>(std::count(text.begin(), text.begin() + vouched, ',')));
        if (way == Blocks::none) continue;
        const std::size_t whole_blocks = clean / block * block;
        const std::size_t last_comma = text.rfind(',', whole_blocks - 1);
        if (whole_blocks != 0 && last_comma != std::string::npos) {
          EXPECT_GE(vouched, last_comma + 1);
        }
      }
    }
  }
}

TEST(JsonScan, EveryWayCountsEveryByteAtEveryLength) {
  // Lengths around the blocks and past the point where the per-lane counters are summed
  // (255 blocks), with the wanted byte everywhere or in some places, from a few start offsets.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += i % 3 == 0 ? ',' : static_cast<char>('0' + i % 10);
  for (std::size_t n :
       {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 4079, 4080, 4081, 8159, 8160, 8161, 16383}) {
    for (std::size_t start : {0, 1, 7}) {
      for (bool only_commas : {false, true}) {
        const std::string piece = only_commas ? std::string(n, ',') : text.substr(start, n);
        const auto expected = static_cast<std::size_t>(std::count(piece.begin(), piece.end(), ','));
        for (Blocks way : all_ways) {
          if (way > best_blocks()) continue;
          EXPECT_EQ(count_byte(piece.data(), piece.data() + n, ',', way), expected)
              << static_cast<int>(way) << " " << n << " " << start;
        }
      }
    }
  }
}

}  // namespace
}  // namespace lumerik::bridge::json_scan
