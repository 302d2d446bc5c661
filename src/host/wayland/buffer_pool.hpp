// The Wayland host's buffers: the wl_shm buffers the saver paints in, which of them a dot goes
// into, the compositor giving them back, and what a buffer that comes back lacks.
//
// A dot goes into a buffer the compositor does not hold, and a frame goes out with the rectangles
// drawn since the last one as its damage. A compositor that copies a buffer when it is committed
// gives it back before it asks for the next frame (Mutter), and one buffer does; one that reads
// it until the next commit replaces it (sway, KWin) still holds it when the next frame is due,
// and only then is a second made, to take turns with the first. Dots drawn while the compositor
// holds every buffer wait in a list, painted when one comes back or a frame needs one. A buffer
// that comes back is brought up to date by painting again, in the same order, the dots drawn
// since it was last up to date: a dot paints its pixels whatever they held, so it then holds
// exactly the newest buffer's pixels, at the cost of the dots' own pixels, where copying the
// rectangles round the dots (a ring's dots lie far apart) would copy a large part of the frame.
// One more buffer, a whole frame to copy, is made only if the dots wait some 70 ticks (a
// compositor that asks for no frames while it holds both), and freed when it comes back. A buffer
// further behind than the dots kept (a compositor that held it for seconds) is copied whole.
//
// Platform: the pool's rules need no compositor (a test gives them plain memory); ShmBufferPool
// gives them wl_shm memory (Linux, libwayland-client). Dependencies: the shared dot rule
// (shared/dot_pixels.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "shared/dot_pixels.hpp"

struct wl_buffer;
struct wl_shm;

namespace zibel::wayland {

// The damage a frame reports, kept short but tight: a rectangle joins one whose union with it
// covers no more than the two do apart (a dot and the next step's, or a ring's repeated first
// dot), and past kMaxDamageRects the one it adds least area to. Each rectangle reported costs
// the compositor a pass of its own, while looser unions repaint more pixels than were drawn: on
// headless sway (bench/wayland) 4 a frame cost sway least. Declared here for its table test.
inline constexpr std::size_t kMaxDamageRects = 4;
void AddDamage(std::vector<PixelRect>& list, const PixelRect& r);

// A buffer's memory: the compositor's name for it, and its pixels as mapped here, row after row.
struct BufferMemory {
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  std::size_t bytes = 0;
};

class BufferPool {
 public:
  // Dots drawn while the compositor holds every buffer wait, up to about 70 ticks' worth; past
  // that one more buffer is made.
  static constexpr std::size_t kMaxWaiting = 4096;
  // Dots kept, beyond the waiting ones, for buffers behind the newest.
  static constexpr std::size_t kMaxReplay = 4096;

  struct Frame {
    wl_buffer* buffer;
    std::span<const PixelRect> damage;  // in buffer pixels: what changed since the last frame
  };

  // New buffers (made when first needed) of width x height pixels, in the background colour;
  // the dots drawn so far are left behind with the old ones.
  void Resize(std::int32_t width, std::int32_t height);
  // The whole buffer goes out as damage with the next frame.
  void DamageAll() { AddDamage(damage_, {0, 0, width_, height_}); }
  // Paints a dot into a buffer the compositor does not hold, or keeps it until one comes back.
  // False when the dot is lost: every buffer there may be held for some 70 ticks.
  bool Draw(const PixelSegment& segment, std::uint32_t pixel);

  // The next frame, in a buffer that holds every dot drawn; nothing when nothing new was drawn
  // or when the compositor holds every buffer.
  std::optional<Frame> NextFrame();
  // That frame went out with a commit: the compositor holds its buffer until it gives it back.
  void Committed();
  void Released(wl_buffer* buffer);

 protected:
  BufferPool(std::uint32_t background, int pen_width) : background_(background), pen_(pen_width) {}
  ~BufferPool() = default;
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // Memory for width x height pixels, each `background`, that the compositor can read.
  virtual BufferMemory Make(std::int32_t width, std::int32_t height, std::uint32_t background) = 0;
  virtual void Unmake(const BufferMemory& memory) = 0;

 private:
  struct Dot {
    PixelSegment segment;
    std::uint32_t pixel;
  };
  struct Buffer {
    BufferMemory memory;
    bool busy = false;           // the compositor holds it: not to be written
    std::uint64_t painted = 0;   // it holds the dots drawn before this count
  };

  std::uint64_t drawn() const { return log_start_ + log_.size(); }
  // What the compositor was last given: the dots up to this count.
  std::uint64_t shown() const { return front_ != nullptr ? front_->painted : reset_; }
  // The dots up to this count are painted in some buffer; the rest wait.
  std::uint64_t newest() const { return back_ != nullptr ? back_->painted : shown(); }
  std::size_t Allocated() const;
  // The buffer to draw into, up to date with every dot drawn; none while the compositor holds
  // every buffer there is, unless `may_add`, when one more may be made (three at most).
  Buffer* DrawingBuffer(bool may_add);
  Buffer* FreeBuffer(bool may_add);
  void CatchUp(Buffer& b);
  // Forgets the dots every buffer holds, and those too far behind the newest to replay.
  void Trim();

  const std::uint32_t background_;
  const PenShape pen_;
  std::int32_t width_ = 0, height_ = 0;
  std::array<Buffer, 3> buffers_;
  Buffer* front_ = nullptr;  // last committed: everything shown so far
  Buffer* back_ = nullptr;   // being drawn into: up to date with every dot drawn
  std::vector<PixelRect> damage_;  // drawn since the last commit
  // Every dot drawn since the last resize from log_start_ on, counted from the start; reset_ is
  // the count at that resize, held by a buffer in the background colour alone.
  std::vector<Dot> log_;
  std::uint64_t log_start_ = 0;
  std::uint64_t reset_ = 0;
};

// A BufferPool in wl_shm memory: a memfd for each buffer, and the compositor's release heard.
class ShmBufferPool final : public BufferPool {
 public:
  ShmBufferPool(wl_shm* shm, std::uint32_t background, int pen_width)
      : BufferPool(background, pen_width), shm_(shm) {}

 private:
  BufferMemory Make(std::int32_t width, std::int32_t height, std::uint32_t background) override;
  void Unmake(const BufferMemory& memory) override;

  wl_shm* shm_;
};

}  // namespace zibel::wayland
