// The Wayland host's parts that need no compositor: the damage list, the scale and size rule,
// and the buffer pool's turns, run on plain memory against a model of a compositor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/wayland/buffer_pool.hpp"
#include "host/wayland/output_scale.hpp"
#include "shared/dot_pixels.hpp"

namespace zibel::wayland {
namespace {

TEST(WaylandDamage, JoinsWhatCostsNoAreaElseKeepsFourAndGrowsTheCheapest) {
  using Rects = std::vector<PixelRect>;
  const PixelRect a{0, 0, 10, 10};
  struct Case {
    const char* what;
    Rects list;
    PixelRect added;
    Rects after;
  } cases[] = {
      {"the first one", {}, a, {a}},
      {"the same again (a ring's repeated dot)", {a}, a, {a}},
      {"overlapping by half: 150 pixels for 200", {a}, {5, 0, 10, 10}, {{0, 0, 15, 10}}},
      {"side by side: no more than the two", {a}, {10, 0, 10, 10}, {{0, 0, 20, 10}}},
      {"corner to corner: 400 pixels for 200, kept apart", {a}, {10, 10, 10, 10}, {a, {10, 10, 10, 10}}},
      {"fits two: joins the first listed", {{10, 0, 10, 10}, a}, {5, 0, 10, 10}, {{5, 0, 15, 10}, a}},
      {"a fifth far away grows the one it adds least to",
       {a, {100, 0, 10, 10}, {0, 100, 10, 10}, {100, 100, 10, 10}},
       {100, 30, 10, 10},
       {a, {100, 0, 10, 40}, {0, 100, 10, 10}, {100, 100, 10, 10}}},
  };
  for (const Case& c : cases) {
    Rects list = c.list;
    AddDamage(list, c.added);
    EXPECT_EQ(list, c.after) << c.what;
  }
}

TEST(WaylandScale, FractionalWithAViewportElseTheLargestIntegerScaleOfTheOutputs) {
  const OutputInfo one{1, 1920, 1080, false}, two{2, 3840, 2160, false}, three{3, 3840, 2160, false};
  OutputInfo one_entered = one, two_entered = two;
  one_entered.entered = two_entered.entered = true;
  struct Case {
    const char* what;
    std::vector<OutputInfo> outputs;
    std::int32_t fractional;
    bool viewport;
    std::uint32_t version;
    std::int32_t scale;
  } cases[] = {
      {"no output", {}, 0, false, 4, 120},
      {"the preferred fractional scale, shown by the viewport", {two_entered}, 180, true, 4, 180},
      {"a viewport but no preferred scale yet: the output's", {two_entered}, 0, true, 4, 240},
      {"not on an output yet: the largest of all", {one, three, two}, 0, false, 4, 360},
      {"on an output: its scale, not a larger one elsewhere", {one, three, two_entered}, 0, false, 4, 240},
      {"on two: the larger", {two_entered, one_entered}, 0, false, 4, 240},
      {"wl_compositor 2 has no buffer scale", {two_entered}, 0, false, 2, 120},
      {"wl_compositor 3 has", {two_entered}, 0, false, 3, 240},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DrawScale({c.outputs, c.fractional, c.viewport, c.version}), c.scale) << c.what;
  }
}

TEST(WaylandScale, AConfigureOfZeroTakesTheOutputsLogicalSizeElseTheDesign) {
  const Size design{312, 206};
  const OutputInfo small{1, 640, 480, false}, large_scale_2{2, 3840, 2160, false};
  OutputInfo large_entered = large_scale_2;
  large_entered.entered = true;
  struct Case {
    const char* what;
    std::uint32_t width, height;
    std::vector<OutputInfo> outputs;
    Size size;
  } cases[] = {
      {"given: taken as it is", 800, 600, {small}, {800, 600}},
      {"given larger than a buffer can be: cut", 20000, 70000, {}, {16384, 16384}},
      {"0x0, no output: the design size", 0, 0, {}, {312, 206}},
      {"0x0, not on an output: the first with a mode", 0, 0, {OutputInfo{}, small, large_scale_2}, {640, 480}},
      {"0x0, on an output: that one, over its scale", 0, 0, {small, large_entered}, {1920, 1080}},
      {"a width only: the height from the output", 500, 0, {small}, {500, 480}},
      {"a mode smaller than its scale: the design", 0, 0, {OutputInfo{2, 1, 1, true}}, {312, 206}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConfiguredSize(c.width, c.height, c.outputs, design), c.size) << c.what;
  }
}

TEST(WaylandScale, BuffersAreTheLogicalSizeTimesTheScaleHalvesAwayFromZero) {
  struct Case {
    Size logical;
    std::int32_t scale;
    Size kept, physical;
  } cases[] = {
      {{640, 480}, 120, {640, 480}, {640, 480}},
      {{400, 300}, 240, {400, 300}, {800, 600}},
      {{321, 241}, 180, {321, 241}, {482, 362}},  // 481.5 and 361.5 round up
      {{333, 1}, 150, {333, 1}, {416, 1}},        // 416.25 and 1.25 round down
      {{16384, 100}, 120, {16384, 100}, {16384, 100}},
      {{9000, 9000}, 240, {8192, 8192}, {16384, 16384}},  // cut so that no side passes 16384
      {{12000, 50}, 180, {10922, 50}, {16383, 75}},
  };
  for (const Case& c : cases) {
    const Geometry g = SurfaceGeometry(c.logical, c.scale);
    EXPECT_EQ(g.logical, c.kept) << c.logical.width << "x" << c.logical.height << " at " << c.scale;
    EXPECT_EQ(g.physical, c.physical) << c.logical.width << "x" << c.logical.height << " at " << c.scale;
  }
}

// A BufferPool on plain memory; the wl_buffer it names a buffer by is the address of its pixels.
class MemoryPool final : public BufferPool {
 public:
  MemoryPool(std::uint32_t background, int pen_width) : BufferPool(background, pen_width) {}

  std::vector<std::uint32_t>& Pixels(wl_buffer* buffer) { return *memory_.at(buffer); }
  int made() const { return made_; }
  std::size_t most_at_once() const { return most_at_once_; }

 private:
  BufferMemory Make(std::int32_t width, std::int32_t height, std::uint32_t background) override {
    auto pixels = std::make_unique<std::vector<std::uint32_t>>(
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height), background);
    BufferMemory m{reinterpret_cast<wl_buffer*>(pixels->data()), pixels->data(), pixels->size() * 4};
    memory_[m.buffer] = std::move(pixels);
    ++made_;
    most_at_once_ = std::max(most_at_once_, memory_.size());
    return m;
  }
  void Unmake(const BufferMemory& memory) override { memory_.erase(memory.buffer); }

  std::map<wl_buffer*, std::unique_ptr<std::vector<std::uint32_t>>> memory_;
  int made_ = 0;
  std::size_t most_at_once_ = 0;
};

// How a model compositor treats the commits, tick by tick: a commit is shown `show_after` ticks
// after it was made, unless the compositor is stopped, and the buffer it replaces is given back
// then (at once by a compositor that copies, or, by one that copies late, after the saver has
// drawn that tick's dots but before the frame they go out in; at the end of a span in which it
// keeps them all); the frame callback comes when the commit is shown, or at the end of a span
// without frames (an output turned off).
struct Span {
  int from = 0, to = 0;  // ticks [from, to)
  bool Holds(int tick) const { return tick >= from && tick < to; }
};
struct CompositorModel {
  const char* what;
  int show_after;
  bool copies;
  bool copies_late;
  Span stopped, no_frames, keeps;
  int resize_at;  // the tick the output changes size, if any
  std::size_t buffers_at_once;
  bool loses_dots;
};

TEST(WaylandBufferPool, EveryFrameIsEveryDotDrawnAndItsDamageCoversWhatChanged) {
  constexpr int kPen = 11;  // the saver's
  constexpr std::uint32_t kBackground = 0x123456;
  constexpr int kDotsPerTick = 60;
  constexpr int kTicks = 400;
  const Span none{};
  const CompositorModel models[] = {
      // what, show_after, copies, copies_late, stopped, no_frames, keeps, resize_at, buffers_at_once,
      // loses_dots
      {"gives the last buffer back when it shows the next (sway, KWin)", 1, false, false, none, none, none, -1, 2,
       false},
      {"copies and gives each buffer back at once", 1, true, false, none, none, none, -1, 1, false},
      {"copies late, before the next frame (Mutter): one buffer", 1, false, true, none, none, none, -1, 1, false},
      {"shows each frame four ticks late, holding both", 4, false, false, none, none, none, -1, 2, false},
      {"asks for no frames for 150 ticks", 1, false, false, none, {20, 170}, none, -1, 2, false},
      {"stopped for 100 ticks: a third buffer", 1, false, false, {20, 120}, none, none, -1, 3, false},
      {"keeps every buffer for 200 ticks: dots lost", 1, false, false, none, none, {20, 220}, -1, 3, true},
      {"resized while holding a buffer", 2, false, false, none, none, none, 30, 2, false},
  };
  for (const CompositorModel& model : models) {
    SCOPED_TRACE(model.what);
    MemoryPool pool(kBackground, kPen);
    const PenShape pen(kPen);
    std::int32_t width = 97, height = 61;
    pool.Resize(width, height);
    pool.DamageAll();
    std::vector<std::uint32_t> expected(static_cast<std::size_t>(width * height), kBackground);
    std::vector<std::uint32_t> seen = expected;  // what the compositor shows
    wl_buffer* committed = nullptr;  // not shown yet
    wl_buffer* current = nullptr;    // shown
    std::map<wl_buffer*, std::vector<std::uint32_t>> held;  // given to the compositor, as given
    std::vector<wl_buffer*> kept;
    int committed_at = 0, last_frame = -1, lost = 0;
    bool frame_asked = true;
    std::uint32_t seed = 7;
    auto next = [&seed](std::uint32_t n) {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) % n;
    };
    auto give_back = [&](wl_buffer* buffer) {
      // The compositor reads a buffer until it gives it back: nothing may be painted in it.
      EXPECT_EQ(pool.Pixels(buffer), held.at(buffer)) << "a held buffer was written";
      held.erase(buffer);
      pool.Released(buffer);
    };
    for (int tick = 0; tick < kTicks; ++tick) {
      if (tick == model.resize_at) {
        // The old buffers go, held or not; the compositor keeps showing what it has.
        width = 83;
        height = 70;
        pool.Resize(width, height);
        pool.DamageAll();
        expected.assign(static_cast<std::size_t>(width * height), kBackground);
        seen = expected;
        held.clear();
        committed = current = nullptr;
      }
      if (!model.stopped.Holds(tick) && committed != nullptr && tick >= committed_at + model.show_after) {
        if (current != nullptr && current != committed && held.contains(current)) {
          if (model.keeps.Holds(tick)) {
            kept.push_back(current);
          } else {
            give_back(current);
          }
        }
        current = committed;
        committed = nullptr;
        if (model.copies) give_back(current);
      }
      if (!model.keeps.Holds(tick)) {
        for (wl_buffer* buffer : kept) give_back(buffer);
        kept.clear();
      }
      if (!model.stopped.Holds(tick) && !model.no_frames.Holds(tick) && committed == nullptr) frame_asked = true;

      for (int i = 0; i < kDotsPerTick; ++i) {
        const auto x = static_cast<std::int32_t>(next(static_cast<std::uint32_t>(width + 20))) - 10;
        const auto y = static_cast<std::int32_t>(next(static_cast<std::uint32_t>(height + 20))) - 10;
        // Mostly dots, as the saver draws, some partly outside; now and then a longer segment.
        const bool dot = next(8) != 0;
        const PixelSegment s{x, y, x + (dot ? static_cast<std::int32_t>(next(3)) - 1 : 25),
                             y + (dot ? static_cast<std::int32_t>(next(3)) - 1 : -9)};
        const std::uint32_t pixel = next(4) == 0 ? kBackground : next(0xFFFFFF);
        if (pool.Draw(s, pixel)) {
          PaintSegment(pen, PixelRows{expected.data(), width, height}, s, pixel);
        } else {
          ++lost;
        }
      }

      if (model.copies_late && current != nullptr && held.contains(current)) give_back(current);
      if (!frame_asked) continue;
      const std::optional<BufferPool::Frame> frame = pool.NextFrame();
      if (!frame) continue;
      ASSERT_FALSE(held.contains(frame->buffer)) << "tick " << tick << ": a frame in a held buffer";
      const std::vector<std::uint32_t>& pixels = pool.Pixels(frame->buffer);
      ASSERT_EQ(pixels, expected) << "tick " << tick << ": the frame is not every dot drawn";
      for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
          const auto at = static_cast<std::size_t>(y * width + x);
          if (pixels[at] == seen[at]) continue;
          const bool damaged = std::any_of(frame->damage.begin(), frame->damage.end(), [&](const PixelRect& r) {
            return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
          });
          ASSERT_TRUE(damaged) << "tick " << tick << ": pixel " << x << "," << y << " changed outside the damage";
        }
      }
      seen = pixels;
      held[frame->buffer] = pixels;
      committed = frame->buffer;
      committed_at = tick;
      frame_asked = false;
      pool.Committed();
      last_frame = tick;
      EXPECT_FALSE(pool.NextFrame()) << "tick " << tick << ": a frame with nothing drawn since the last";
    }
    EXPECT_GE(last_frame, kTicks - 10) << "the frames stopped";
    EXPECT_EQ(pool.most_at_once(), model.buffers_at_once);
    EXPECT_EQ(lost > 0, model.loses_dots) << lost << " dots lost";
  }
}

}  // namespace
}  // namespace zibel::wayland
