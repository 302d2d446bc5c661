// The Wayland host's buffers (buffer_pool.hpp).
#include "host/wayland/buffer_pool.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "posix/runtime.hpp"

namespace zibel::wayland {
namespace {

std::int64_t Area(const PixelRect& r) { return std::int64_t{r.width} * r.height; }

}  // namespace

void AddDamage(std::vector<PixelRect>& list, const PixelRect& r) {
  for (PixelRect& d : list) {
    const PixelRect both = Bounds(d, r);
    if (Area(both) <= Area(d) + Area(r)) {
      d = both;
      return;
    }
  }
  if (list.size() < kMaxDamageRects) {
    list.push_back(r);
    return;
  }
  auto growth = [&r](const PixelRect& d) { return Area(Bounds(d, r)) - Area(d); };
  PixelRect& best = *std::min_element(list.begin(), list.end(),
                                      [&](const PixelRect& a, const PixelRect& b) { return growth(a) < growth(b); });
  best = Bounds(best, r);
}

void BufferPool::Resize(std::int32_t width, std::int32_t height) {
  for (Buffer& b : buffers_) {
    // A buffer the compositor still shows may go: what it shows stays until the next commit.
    if (b.memory.buffer != nullptr) Unmake(b.memory);
    b = Buffer{};
  }
  front_ = back_ = nullptr;
  damage_.clear();
  log_.clear();  // waiting dots too: they were of the old size
  log_start_ = reset_ = drawn();
  width_ = width;
  height_ = height;
}

bool BufferPool::Draw(const PixelSegment& segment, std::uint32_t pixel) {
  const bool full = drawn() - newest() >= kMaxWaiting;
  Buffer* b = DrawingBuffer(full);
  if (b == nullptr && full) return false;
  log_.push_back({segment, pixel});
  if (b != nullptr) CatchUp(*b);
  if (log_.size() > kMaxReplay + kMaxWaiting) Trim();
  return true;
}

std::optional<BufferPool::Frame> BufferPool::NextFrame() {
  if (damage_.empty() && drawn() == newest()) return std::nullopt;
  // A frame is due and the compositor still holds the one buffer: it holds it until a commit
  // replaces it, and a second is needed to take turns with it.
  if (DrawingBuffer(Allocated() < 2) == nullptr) return std::nullopt;
  return Frame{back_->memory.buffer, damage_};
}

void BufferPool::Committed() {
  back_->busy = true;
  front_ = back_;
  back_ = nullptr;
  damage_.clear();
  Trim();
}

void BufferPool::Released(wl_buffer* buffer) {
  auto found = std::find_if(buffers_.begin(), buffers_.end(),
                            [buffer](const Buffer& x) { return x.memory.buffer == buffer; });
  if (found == buffers_.end()) return;
  Buffer& b = *found;
  b.busy = false;
  // A third buffer exists only while the compositor held the other two.
  if (Allocated() > 2 && &b != front_ && &b != back_) {
    Unmake(b.memory);
    b = Buffer{};
  }
}

std::size_t BufferPool::Allocated() const {
  return static_cast<std::size_t>(std::count_if(buffers_.begin(), buffers_.end(),
                                                [](const Buffer& x) { return x.memory.buffer != nullptr; }));
}

BufferPool::Buffer* BufferPool::DrawingBuffer(bool may_add) {
  if (back_ == nullptr) back_ = FreeBuffer(may_add);
  if (back_ != nullptr) CatchUp(*back_);
  return back_;
}

BufferPool::Buffer* BufferPool::FreeBuffer(bool may_add) {
  if (front_ != nullptr && !front_->busy) return front_;  // already holds everything shown
  for (Buffer& b : buffers_) {
    if (b.memory.buffer != nullptr && !b.busy) return &b;
  }
  // The first is made when first needed; any other only when asked for, the compositor
  // holding every one there is.
  if (Allocated() >= 1 && !may_add) return nullptr;
  for (Buffer& b : buffers_) {
    if (b.memory.buffer == nullptr) {
      b.memory = Make(width_, height_, background_);
      b.painted = reset_;
      return &b;
    }
  }
  return nullptr;
}

void BufferPool::CatchUp(Buffer& b) {
  if (b.painted < log_start_) {
    // Further behind than the dots kept: the newest frame shown, whole. Only a buffer other
    // than the front one falls so far behind (Trim keeps what the front one lacks).
    std::memcpy(b.memory.pixels, front_->memory.pixels, b.memory.bytes);
    b.painted = front_->painted;
  }
  const PixelRows rows{b.memory.pixels, width_, height_};
  const std::uint64_t shown_before = shown();
  for (std::uint64_t i = b.painted; i < drawn(); ++i) {
    const Dot& dot = log_[static_cast<std::size_t>(i - log_start_)];
    const std::optional<PixelRect> painted = PaintSegment(pen_, rows, dot.segment, dot.pixel);
    // The dots the compositor was given already are no news to it.
    if (painted && i >= shown_before) AddDamage(damage_, *painted);
  }
  b.painted = drawn();
}

void BufferPool::Trim() {
  const std::uint64_t newest_painted = newest();
  std::uint64_t keep = newest_painted;
  for (const Buffer& b : buffers_) {
    if (b.memory.buffer != nullptr) keep = std::min(keep, b.painted);
  }
  if (newest_painted > kMaxReplay) keep = std::max(keep, newest_painted - kMaxReplay);
  if (keep <= log_start_) return;
  log_.erase(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(keep - log_start_));
  log_start_ = keep;
}

BufferMemory ShmBufferPool::Make(std::int32_t width, std::int32_t height, std::uint32_t background) {
  const std::int32_t stride = width * 4;
  BufferMemory m;
  m.bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  const int fd = memfd_create("zibel", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) posix::Fail("zibel: cannot make a shared-memory buffer for the surface\n");
  // Every page is reserved now. A file merely made as large takes its pages when they are
  // first written, and on a machine short of memory that write, somewhere in the middle of
  // painting, dies of SIGBUS; here the shortage is said in one line, at start or resize.
  if (const int error = posix_fallocate(fd, 0, static_cast<off_t>(m.bytes)); error != 0) {
    posix::FailFormatted("zibel: not enough memory for a %dx%d buffer of the surface: %s\n", width, height,
                         std::strerror(error));
  }
  // The compositor maps it too: it must not shrink under the compositor's reads.
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
  // Mapped with every page in place: faulting them in one by one as the rings first reach them
  // costs the saver more than the one pass here.
  void* pixels = mmap(nullptr, m.bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (pixels == MAP_FAILED) posix::Fail("zibel: cannot map a shared-memory buffer for the surface\n");
  m.pixels = static_cast<std::uint32_t*>(pixels);
  // A fresh memfd reads as zeros, the XRGB8888 of black: only another colour is painted in.
  if (background != 0) std::fill_n(m.pixels, m.bytes / 4, background);
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(m.bytes));
  m.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  static constexpr wl_buffer_listener kRelease{
      .release = [](void* data, wl_buffer* buffer) { static_cast<ShmBufferPool*>(data)->Released(buffer); }};
  wl_buffer_add_listener(m.buffer, &kRelease, this);
  return m;
}

void ShmBufferPool::Unmake(const BufferMemory& memory) {
  wl_buffer_destroy(memory.buffer);
  munmap(memory.pixels, memory.bytes);
}

}  // namespace zibel::wayland
