// The Wayland host's seat: the pointer and the touch screen, which turn a press of the left,
// middle or right button or a touch on the saver's surface into a click, and the cursor the
// pointer shows over that surface (the theme's arrow, from XCURSOR_THEME and XCURSOR_SIZE).
// Motion, the wheel and keys do nothing (the keyboard is not even asked for).
//
// Platform: Linux with libwayland-client and libwayland-cursor. Dependencies: listener.hpp, the C
// and C++ runtimes.
#pragma once

#include <cstdint>

#include "host/wayland/output_scale.hpp"

struct wl_compositor;
struct wl_cursor_image;
struct wl_cursor_theme;
struct wl_pointer;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct wl_touch;

namespace zibel::wayland {

// Where a click goes.
class ClickListener {
 public:
  virtual void Click() = 0;

 protected:
  ~ClickListener() = default;
};

class Seat {
 public:
  // The version to bind the seat at, at most: 5 brings the pointer's frame and axis events, which
  // the listener must then take.
  static constexpr std::uint32_t kVersion = 5;

  // Takes `seat` (bound at kVersion at most) and follows its pointer and touch screen.
  Seat(wl_seat* seat, ClickListener& clicks);
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;

  // The saver's surface: a touch counts only there.
  void SetSurface(wl_surface* surface) { surface_ = surface; }
  // The scale the surface is drawn at, in 120ths: the cursor's, rounded up, from the pointer's
  // next entry on.
  void SetScale(std::int32_t scale) { scale_ = scale; }
  // From the surface's first configure on, the pointer gets a cursor, made with `compositor` and
  // `shm`; the theme is read now (and again only for a new scale).
  void ShowCursor(wl_compositor* compositor, wl_shm* shm);

 private:
  void Capabilities(std::uint32_t capabilities);
  void Button(std::uint32_t button, std::uint32_t state);
  void LoadCursor();
  void PointerEntered(std::uint32_t serial);

  wl_seat* seat_;
  ClickListener& clicks_;
  wl_surface* surface_ = nullptr;
  std::int32_t scale_ = kScaleUnit;
  wl_compositor* compositor_ = nullptr;  // set by ShowCursor
  wl_shm* shm_ = nullptr;

  wl_pointer* pointer_ = nullptr;
  wl_touch* touch_ = nullptr;
  wl_cursor_theme* cursor_theme_ = nullptr;
  wl_surface* cursor_surface_ = nullptr;
  wl_cursor_image* cursor_image_ = nullptr;
  std::int32_t cursor_scale_ = 0;
};

}  // namespace zibel::wayland
