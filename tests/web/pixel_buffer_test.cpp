// The web host's pixel buffer: what a resize keeps, and which rectangles a frame copies.
#include "host/web/pixel_buffer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zibel::web {
namespace {

constexpr std::uint32_t kBlack = Rgba(0);
constexpr std::uint32_t kRed = Rgba(0x0000FF);

TEST(PixelBuffer, ColoursAreOpaqueRgbaBytes) {
  const std::uint32_t pixel = Rgba(0x123456);  // blue 0x12, green 0x34, red 0x56
  const auto* bytes = reinterpret_cast<const unsigned char*>(&pixel);
  EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0x56, 0x34, 0x12, 0xFF}));
}

TEST(PixelBuffer, AResizeKeepsTheOverlapAndDirtiesEverything) {
  PixelBuffer buffer(kBlack);
  buffer.Resize(4, 3);
  buffer.Fill({1, 1, 3, 2}, kRed);
  buffer.ClearDirty();
  buffer.Resize(3, 5);
  for (std::int32_t y = 0; y < 5; ++y) {
    for (std::int32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(buffer.At(x, y), x >= 1 && y >= 1 && y <= 2 ? kRed : kBlack) << x << "," << y;
    }
  }
  ASSERT_EQ(buffer.dirty().size(), 1u);
  EXPECT_EQ(buffer.dirty()[0], (PixelRect{0, 0, 3, 5}));
  buffer.Resize(0, 7);
  EXPECT_TRUE(buffer.dirty().empty()) << "no pixels, nothing to copy";
}

TEST(PixelBuffer, ChangesThatMeetMergeAndAFullListFoldsIntoOne) {
  PixelBuffer buffer(kBlack);
  buffer.Resize(1000, 10);
  buffer.ClearDirty();
  buffer.MarkDirty({0, 0, 2, 2});
  buffer.MarkDirty({2, 1, 2, 2});    // touches the first
  buffer.MarkDirty({10, 0, 1, 1});   // apart
  buffer.MarkDirty({5, 5, 0, 3});    // empty: nothing
  ASSERT_EQ(buffer.dirty().size(), 2u);
  EXPECT_EQ(buffer.dirty()[0], (PixelRect{0, 0, 4, 3}));
  EXPECT_EQ(buffer.dirty()[1], (PixelRect{10, 0, 1, 1}));

  buffer.ClearDirty();
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(PixelBuffer::kMaxDirty) + 1; ++i) {
    buffer.MarkDirty({i * 3, i % 5, 1, 1});
  }
  ASSERT_EQ(buffer.dirty().size(), 1u);
  EXPECT_EQ(buffer.dirty()[0], (PixelRect{0, 0, 3 * static_cast<std::int32_t>(PixelBuffer::kMaxDirty) + 1, 5}));
}

}  // namespace
}  // namespace zibel::web
