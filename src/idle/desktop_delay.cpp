// The desktop's own delay (desktop_delay.hpp).
#include "idle/desktop_delay.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "idle/current_desktop.hpp"
#include "posix/runtime.hpp"

namespace zibel::idle {
namespace {

constexpr const char* kGnomeSchema = "org.gnome.desktop.session";
constexpr const char* kGnomeKey = "idle-delay";
constexpr const char* kGnomeSetting = "GNOME's screen blank delay (org.gnome.desktop.session idle-delay)";
constexpr const char* kKdeFile = "kscreenlockerrc";
constexpr const char* kKdeSetting = "KDE's screen lock timeout (Timeout in [Daemon] of kscreenlockerrc)";
constexpr long kKdeTimeoutMinutes = 5;

// GLib's default main context, in zibel-idle's loop.
class Context {
 public:
  Context() : context_(g_main_context_default()) { g_main_context_acquire(context_); }
  ~Context() { g_main_context_release(context_); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  std::optional<Nanos> Prepare(std::vector<pollfd>& fds, std::size_t& first) {
    g_main_context_prepare(context_, &priority_);
    gint timeout_ms = -1;
    int count = g_main_context_query(context_, priority_, &timeout_ms, polled_.data(), static_cast<gint>(polled_.size()));
    if (static_cast<std::size_t>(count) > polled_.size()) {
      polled_.resize(static_cast<std::size_t>(count));
      count = g_main_context_query(context_, priority_, &timeout_ms, polled_.data(), count);
    }
    polled_count_ = static_cast<std::size_t>(count);
    first = fds.size();
    for (std::size_t i = 0; i < polled_count_; ++i) {
      fds.push_back({polled_[i].fd, static_cast<short>(polled_[i].events), 0});
    }
    if (timeout_ms < 0) return std::nullopt;
    return posix::MonotonicNow() + Nanos{timeout_ms} * kNanosPerMilli;
  }

  void Dispatch(const std::vector<pollfd>& fds, std::size_t first) {
    for (std::size_t i = 0; i < polled_count_ && first + i < fds.size(); ++i) {
      polled_[i].revents = static_cast<gushort>(fds[first + i].revents);
    }
    if (g_main_context_check(context_, priority_, polled_.data(), static_cast<gint>(polled_count_))) {
      g_main_context_dispatch(context_);
    }
  }

 private:
  GMainContext* context_;
  gint priority_ = 0;
  std::vector<GPollFD> polled_ = std::vector<GPollFD>(8);
  std::size_t polled_count_ = 0;
};

class Watch : public DesktopDelayWatch {
 public:
  explicit Watch(Changed changed) : changed_(std::move(changed)) {}

  std::optional<Nanos> Prepare(std::vector<pollfd>& fds, std::size_t& first) override {
    return context_.Prepare(fds, first);
  }
  void Dispatch(const std::vector<pollfd>& fds, std::size_t first) override { context_.Dispatch(fds, first); }

 protected:
  // Tells a delay that differs from the last one told.
  void Tell(const std::optional<DesktopDelay>& delay) {
    const bool same = delay.has_value() == told_.has_value() && (!delay || delay->seconds == told_->seconds);
    told_ = delay;
    if (!same) changed_(delay);
  }

  Context context_;
  Changed changed_;
  std::optional<DesktopDelay> told_;
};

class GnomeDelay final : public Watch {
 public:
  GnomeDelay(GSettings* settings, Changed changed) : Watch(std::move(changed)), settings_(settings) {
    told_ = Read();
    g_signal_connect(settings_, (std::string("changed::") + kGnomeKey).c_str(), G_CALLBACK(&GnomeDelay::OnChanged),
                     this);
  }
  ~GnomeDelay() override { g_object_unref(settings_); }

  std::optional<DesktopDelay> Current() const override { return told_; }

 private:
  DesktopDelay Read() const { return {static_cast<long>(g_settings_get_uint(settings_, kGnomeKey)), kGnomeSetting}; }
  static void OnChanged(GSettings*, gchar*, gpointer self) {
    auto* watch = static_cast<GnomeDelay*>(self);
    watch->Tell(watch->Read());
  }

  GSettings* settings_;
};

class KdeDelay final : public Watch {
 public:
  explicit KdeDelay(Changed changed) : Watch(std::move(changed)) {
    const char* home = std::getenv("XDG_CONFIG_HOME");
    std::string folder = home != nullptr && *home == '/' ? home : std::string(g_get_home_dir()) + "/.config";
    user_file_ = folder + "/" + kKdeFile;
    told_ = Read();
    GFile* file = g_file_new_for_path(user_file_.c_str());
    // Watched whether it is there or not: KDE writes it anew and renames it into place.
    monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
    g_object_unref(file);
    if (monitor_ != nullptr) g_signal_connect(monitor_, "changed", G_CALLBACK(&KdeDelay::OnChanged), this);
  }
  ~KdeDelay() override {
    if (monitor_ != nullptr) g_object_unref(monitor_);
  }

  std::optional<DesktopDelay> Current() const override { return told_; }

 private:
  // The [Daemon] keys that say the delay, each from the user's file, else from the first system
  // file that has it.
  struct Keys {
    std::optional<std::string> autolock, timeout;
  };
  Keys ReadKeys() const {
    std::vector<std::string> files{user_file_};
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    gchar** split = g_strsplit(dirs != nullptr && *dirs != '\0' ? dirs : "/etc/xdg", ":", -1);
    for (gchar** dir = split; *dir != nullptr; ++dir) files.push_back(std::string(*dir) + "/" + kKdeFile);
    g_strfreev(split);
    Keys keys;
    for (const std::string& path : files) {
      GKeyFile* file = g_key_file_new();
      if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        for (auto [key, value] : {std::pair{"Autolock", &keys.autolock}, std::pair{"Timeout", &keys.timeout}}) {
          if (*value) continue;
          if (gchar* text = g_key_file_get_value(file, "Daemon", key, nullptr)) {
            *value = g_strstrip(text);
            g_free(text);
          }
        }
      }
      g_key_file_free(file);
      if (keys.autolock && keys.timeout) break;
    }
    return keys;
  }

  DesktopDelay Read() const {
    const Keys keys = ReadKeys();
    if (keys.autolock && *keys.autolock == "false") return {0, kKdeSetting};
    long minutes = kKdeTimeoutMinutes;
    if (const std::optional<std::string>& timeout = keys.timeout) {
      char* end = nullptr;
      const long asked = std::strtol(timeout->c_str(), &end, 10);
      if (end != timeout->c_str() && *end == '\0' && asked >= 0 && asked <= 24 * 60) minutes = asked;
    }
    return {minutes * 60, kKdeSetting};
  }

  static void OnChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
    auto* watch = static_cast<KdeDelay*>(self);
    watch->Tell(watch->Read());
  }

  std::string user_file_;
  GFileMonitor* monitor_ = nullptr;
};

GSettings* GnomeSettings() {
  // GSettings aborts on a schema it does not know: it is looked up first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeSchema, TRUE);
  if (schema == nullptr) return nullptr;
  const bool has_key = g_settings_schema_has_key(schema, kGnomeKey);
  g_settings_schema_unref(schema);
  return has_key ? g_settings_new(kGnomeSchema) : nullptr;
}

}  // namespace

std::unique_ptr<DesktopDelayWatch> DesktopDelayWatch::ForThisDesktop(Changed changed) {
  if (CurrentDesktopIs("GNOME")) {
    if (GSettings* settings = GnomeSettings()) return std::make_unique<GnomeDelay>(settings, std::move(changed));
    return nullptr;
  }
  if (CurrentDesktopIs("KDE")) return std::make_unique<KdeDelay>(std::move(changed));
  return nullptr;
}

}  // namespace zibel::idle
