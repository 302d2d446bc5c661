// The Wayland host's seat (seat.hpp).
#include "host/wayland/seat.hpp"

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <malloc.h>

#include <cstdlib>

#include "host/wayland/listener.hpp"

namespace zibel::wayland {

Seat::Seat(wl_seat* seat, ClickListener& clicks) : seat_(seat), clicks_(clicks) {
  static constexpr wl_seat_listener kSeat{
      .capabilities = [](void* data, wl_seat*, std::uint32_t capabilities) {
        static_cast<Seat*>(data)->Capabilities(capabilities);
      },
      .name = kIgnore};
  wl_seat_add_listener(seat_, &kSeat, this);
}

void Seat::Capabilities(std::uint32_t capabilities) {
  const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
  const bool touch = capabilities & WL_SEAT_CAPABILITY_TOUCH;
  if (pointer && pointer_ == nullptr) {
    pointer_ = wl_seat_get_pointer(seat_);
    static constexpr wl_pointer_listener kPointer{
        .enter = [](void* data, wl_pointer*, std::uint32_t serial, wl_surface*, wl_fixed_t, wl_fixed_t) {
          static_cast<Seat*>(data)->PointerEntered(serial);
        },
        .leave = kIgnore,
        .motion = kIgnore,
        .button = [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                     std::uint32_t state) { static_cast<Seat*>(data)->Button(button, state); },
        .axis = kIgnore,
        .frame = kIgnore,
        .axis_source = kIgnore,
        .axis_stop = kIgnore,
        .axis_discrete = kIgnore,
        .axis_value120 = kIgnore};
    wl_pointer_add_listener(pointer_, &kPointer, this);
    LoadCursor();
  } else if (!pointer && pointer_ != nullptr) {
    // From version 3 the compositor's object goes too, not only ours.
    if (wl_seat_get_version(seat_) >= WL_POINTER_RELEASE_SINCE_VERSION) {
      wl_pointer_release(pointer_);
    } else {
      wl_pointer_destroy(pointer_);
    }
    pointer_ = nullptr;
  }
  if (touch && touch_ == nullptr) {
    touch_ = wl_seat_get_touch(seat_);
    static constexpr wl_touch_listener kTouch{
        .down = [](void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface* surface,
                   std::int32_t, wl_fixed_t, wl_fixed_t) {
          auto* seat = static_cast<Seat*>(data);
          if (surface == seat->surface_) seat->clicks_.Click();
        },
        .up = kIgnore,
        .motion = kIgnore,
        .frame = kIgnore,
        .cancel = kIgnore,
        .shape = kIgnore,
        .orientation = kIgnore};
    wl_touch_add_listener(touch_, &kTouch, this);
  } else if (!touch && touch_ != nullptr) {
    if (wl_seat_get_version(seat_) >= WL_TOUCH_RELEASE_SINCE_VERSION) {
      wl_touch_release(touch_);
    } else {
      wl_touch_destroy(touch_);
    }
    touch_ = nullptr;
  }
}

void Seat::Button(std::uint32_t button, std::uint32_t state) {
  if (state == WL_POINTER_BUTTON_STATE_PRESSED &&
      (button == BTN_LEFT || button == BTN_MIDDLE || button == BTN_RIGHT)) {
    clicks_.Click();
  }
}

void Seat::ShowCursor(wl_compositor* compositor, wl_shm* shm) {
  compositor_ = compositor;
  shm_ = shm;
  if (pointer_ != nullptr) LoadCursor();
}

// The saver hides nothing: over its surface the pointer shows the theme's arrow. Reading a theme
// takes tens of milliseconds (every cursor in it is read), so it is read when the seat gets a
// pointer, at start-up in a desktop session, rather than when the pointer first enters, which
// would hold back the ticks then.
void Seat::LoadCursor() {
  if (compositor_ == nullptr) return;  // no surface configured yet: no scale to read it at
  const std::int32_t scale = (scale_ + kScaleUnit - 1) / kScaleUnit;
  if (cursor_theme_ != nullptr && scale == cursor_scale_) return;
  if (cursor_theme_ != nullptr) wl_cursor_theme_destroy(cursor_theme_);
  int size = 24;
  if (const char* text = std::getenv("XCURSOR_SIZE")) {
    const long asked = std::strtol(text, nullptr, 10);
    if (asked >= 8 && asked <= 256) size = static_cast<int>(asked);
  }
  cursor_theme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size * scale, shm_);
  // The theme's files were read into the heap and freed: given back, they stay out of every
  // saver's resident memory (some 0.2 MB, 0.5 MB at scale 2).
  malloc_trim(0);
  cursor_scale_ = scale;
  cursor_image_ = nullptr;
  if (cursor_theme_ == nullptr) return;
  wl_cursor* cursor = wl_cursor_theme_get_cursor(cursor_theme_, "left_ptr");
  if (cursor == nullptr) cursor = wl_cursor_theme_get_cursor(cursor_theme_, "default");
  if (cursor == nullptr || cursor->image_count == 0) return;
  cursor_image_ = cursor->images[0];
  if (cursor_surface_ == nullptr) cursor_surface_ = wl_compositor_create_surface(compositor_);
  if (wl_surface_get_version(cursor_surface_) >= 3) wl_surface_set_buffer_scale(cursor_surface_, scale);
  wl_surface_attach(cursor_surface_, wl_cursor_image_get_buffer(cursor_image_), 0, 0);
  wl_surface_damage(cursor_surface_, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(cursor_surface_);
}

void Seat::PointerEntered(std::uint32_t serial) {
  LoadCursor();  // again only if the scale changed
  if (cursor_image_ == nullptr) return;
  wl_pointer_set_cursor(pointer_, serial, cursor_surface_,
                        static_cast<std::int32_t>(cursor_image_->hotspot_x) / cursor_scale_,
                        static_cast<std::int32_t>(cursor_image_->hotspot_y) / cursor_scale_);
}

}  // namespace zibel::wayland
