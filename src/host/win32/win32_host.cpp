// The Windows host: Form1's window, its GDI pen and its timers, on the one window thread.
//
// Platform: Windows 7 or later, x86-64 (also runs under Wine). Newer calls (per-monitor DPI,
// high-resolution waitable timers) are looked up at run time, so the executable imports only
// KERNEL32, USER32, GDI32 and the C runtime. Limits: one window on the primary monitor; the
// pen is drawn in whole pixels, so sub-pixel positions round to the nearest pixel.
// Dependencies: the contract (contract/host.hpp), the shared timer glue (shared/timer_host.hpp).
//
// The window is a borderless, topmost popup with no taskbar button. "Maximized" is kept as the
// window's own state and realised by placing the window over the whole monitor, so it covers
// the screen from the moment it is shown whether or not a window manager honours maximizing.
// Drawing goes straight to the window's own DC: nothing redraws the dots, an uncovered area
// shows the background, and no buffer swap can flicker.
//
// How it runs: one thread. Run() delivers Load, then loops: it dispatches the messages waiting,
// delivers every tick due (TimerSchedule::RunDue), and waits in MsgWaitForMultipleObjectsEx for
// the next message or the next due time, on a waitable timer (a high-resolution one where the
// system has it: see WakeSource). Each tick's drawing goes out with GdiFlush as the tick ends.
//
// Input: a press of the left mouse button on the window is a click. Keys do nothing, system
// keys included (no menu, no Alt+F4), and no message is translated into characters. A change of
// the monitor's DPI or resolution places the window over the monitor again.
//
// Ending: a click ends the process at once (ExitProcess): no handler, message or destructor runs
// after it, and the system takes the window away. A close request of the system's own (the
// program has none) destroys the window and ends the loop, and Run() returns.
#include "host/win32/win32_host.hpp"

#include <array>
#include <cmath>

namespace zibel::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"ZibelForm1";
constexpr double kTwipsPerInch = 1440;

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// Calls newer than Windows 7 are looked up at run time, so the executable still starts where
// they are missing and its import table names only the DLLs every Windows has.
template <class Fn>
Fn Lookup(HMODULE module, const char* name) {
  if (!module) return nullptr;
  // Through a plain function pointer type, which converts to and from any other.
  auto plain = reinterpret_cast<void (*)()>(GetProcAddress(module, name));
  return reinterpret_cast<Fn>(plain);
}

HMODULE User32() { return GetModuleHandleW(L"user32.dll"); }

// Per-monitor DPI awareness: the pen is then 11 real pixels wide and the window's size in
// twips follows the monitor's own DPI, instead of Windows stretching a 96-dpi picture.
void BecomeDpiAware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  using SetAware = BOOL(WINAPI*)();
  if (auto set_context = Lookup<SetContext>(User32(), "SetProcessDpiAwarenessContext")) {
    if (set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;  // per monitor v2
  }
  if (auto set_aware = Lookup<SetAware>(User32(), "SetProcessDPIAware")) set_aware();
}

bool MonitorRect(HWND window, RECT& rect) {
  HMONITOR monitor = window ? MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY)
                            : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
  rect = info.rcMonitor;
  return true;
}

}  // namespace

const char* WakeSourceName(WakeSource source) {
  switch (source) {
    case WakeSource::kHighResolutionTimer: return "high-resolution waitable timer";
    case WakeSource::kRaisedResolution: return "waitable timer, timer resolution raised to 1 ms";
    case WakeSource::kPlainTimer: return "waitable timer, default timer resolution";
    case WakeSource::kTimeout: return "wait timeout";
  }
  return "?";
}

namespace {
LARGE_INTEGER CounterFrequency() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);  // never fails on XP or later
  return f;
}

Nanos CounterNanos(LARGE_INTEGER frequency) {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  const std::int64_t f = frequency.QuadPart;
  const std::int64_t c = counter.QuadPart;
  // Split so that the product cannot overflow for any counter a machine reaches.
  return (c / f) * kNanosPerSecond + (c % f) * kNanosPerSecond / f;
}
}  // namespace

Win32Host::Win32Host(HINSTANCE instance, const FormDesign& design)
    : TimerHost(design, CounterNanos(CounterFrequency())),
      instance_(instance),
      design_(design),
      window_state_(design.window_state),
      counter_frequency_(CounterFrequency()) {}

Win32Host::~Win32Host() {
  if (window_) DestroyWindow(window_);
  if (pen_) DeleteObject(pen_);
  if (wake_timer_) CloseHandle(wake_timer_);
  if (raised_period_ms_) {
    using Period = UINT(WINAPI*)(UINT);
    if (auto end = Lookup<Period>(GetModuleHandleW(L"winmm.dll"), "timeEndPeriod")) end(raised_period_ms_);
  }
}

Nanos Win32Host::Now() { return CounterNanos(counter_frequency_); }

void Win32Host::CreateWakeTimer() {
  // A plain 25 ms wait on an untouched system wakes on the 15.625 ms clock, i.e. every
  // 31.25 ms; the animation needs 40 ticks a second. The high-resolution timer wakes on time
  // without changing the whole system's timer rate; older systems refuse the flag.
  if (!avoid_high_resolution_) {
    wake_timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                         TIMER_ALL_ACCESS);
  }
  if (wake_timer_) {
    wake_source_ = WakeSource::kHighResolutionTimer;
    return;
  }
  // There, raise the system timer to 1 ms while the saver runs. winmm is loaded here rather
  // than imported, as only these systems need it.
  using Period = UINT(WINAPI*)(UINT);
  if (HMODULE winmm = LoadLibraryW(L"winmm.dll")) {
    auto begin = Lookup<Period>(winmm, "timeBeginPeriod");
    if (begin && begin(1) == 0 /* TIMERR_NOERROR */) raised_period_ms_ = 1;
  }
  wake_timer_ = CreateWaitableTimerW(nullptr, FALSE, nullptr);
  if (wake_timer_) {
    wake_source_ = raised_period_ms_ ? WakeSource::kRaisedResolution : WakeSource::kPlainTimer;
  } else {
    wake_source_ = WakeSource::kTimeout;
  }
}

bool Win32Host::Create() {
  BecomeDpiAware();
  CreateWakeTimer();

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // Its own DC keeps the selected pen between calls.
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = &Win32Host::WindowProc;
  wc.hInstance = instance_;
  wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = CreateSolidBrush(static_cast<COLORREF>(design_.back_color));
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc)) return false;

  // The design placement in pixels of the primary monitor; it matters only if the window ever
  // stands at its normal size.
  HDC screen = GetDC(nullptr);
  unsigned dpi = screen ? static_cast<unsigned>(GetDeviceCaps(screen, LOGPIXELSX)) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  if (dpi == 0) dpi = 96;
  dpi_x_ = dpi_y_ = dpi;

  wchar_t caption[64] = L"";
  MultiByteToWideChar(CP_UTF8, 0, design_.caption, -1, caption, 64);
  DWORD ex_style = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;  // tool window: no taskbar button
  if (design_.show_in_taskbar) ex_style &= ~static_cast<DWORD>(WS_EX_TOOLWINDOW);
  window_ = CreateWindowExW(ex_style, kWindowClass, caption, WS_POPUP,
                            ToPixels(design_.left_twips, dpi), ToPixels(design_.top_twips, dpi),
                            ToPixels(design_.width_twips, dpi), ToPixels(design_.height_twips, dpi),
                            nullptr, nullptr, instance_, this);
  if (!window_) return false;
  dc_ = GetDC(window_);
  ReadDpi();
  SetForeColor(0);
  return true;
}

void Win32Host::ReadDpi() {
  using ForWindow = UINT(WINAPI*)(HWND);
  static const auto for_window = Lookup<ForWindow>(User32(), "GetDpiForWindow");
  if (for_window && window_) {
    if (UINT dpi = for_window(window_)) {
      dpi_x_ = dpi_y_ = dpi;
      return;
    }
  }
  if (dc_) {
    int x = GetDeviceCaps(dc_, LOGPIXELSX), y = GetDeviceCaps(dc_, LOGPIXELSY);
    if (x > 0) dpi_x_ = static_cast<unsigned>(x);
    if (y > 0) dpi_y_ = static_cast<unsigned>(y);
  }
}

int Win32Host::ToPixels(float twips, unsigned dpi) const {
  return static_cast<int>(std::lround(static_cast<double>(twips) * dpi / kTwipsPerInch));
}

bool Win32Host::PlaceWindow(UINT extra_flags) {
  RECT r{};
  if (window_state_ == kWindowStateMaximized) {
    if (!MonitorRect(window_, r)) return false;
  } else {
    r.left = ToPixels(design_.left_twips, dpi_x_);
    r.top = ToPixels(design_.top_twips, dpi_y_);
    r.right = r.left + ToPixels(design_.width_twips, dpi_x_);
    r.bottom = r.top + ToPixels(design_.height_twips, dpi_y_);
  }
  return SetWindowPos(window_, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                      extra_flags) != 0;
}

bool Win32Host::Show() {
  if (!window_) return false;
  // Placed and shown in one step, so the first frame already covers the monitor.
  if (!PlaceWindow(SWP_SHOWWINDOW)) return false;
  SetForegroundWindow(window_);
  return true;
}

bool Win32Host::SetWindowState(std::int16_t state) {
  if (!window_ || state < 0 || state > 2) return false;
  if (state == 1) return false;  // minimizing a saver has no use; refuse rather than pretend
  window_state_ = state;
  return PlaceWindow(IsWindowVisible(window_) ? 0 : SWP_NOACTIVATE);
}

bool Win32Host::DispatchPending() {
  MSG msg;
  while (!quit_ && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit_ = true;
      exit_code_ = static_cast<int>(msg.wParam);
      break;
    }
    // No TranslateMessage: keys do nothing, so there are no characters to make.
    DispatchMessageW(&msg);
  }
  return !quit_;
}

void Win32Host::RunTimer(TimerId id) {
  TimerHost::RunTimer(id);
  // Send the tick's drawing to the screen now rather than when GDI's batch happens to fill.
  GdiFlush();
}

void Win32Host::WaitForNextEvent() {
  DWORD timeout = INFINITE;
  DWORD handles = 0;
  if (std::optional<Nanos> due = NextDue()) {
    const Nanos wait = *due - Now();
    if (wait <= 0) return;
    if (wake_timer_) {
      LARGE_INTEGER when;
      when.QuadPart = -((wait + 99) / 100);  // relative, in 100 ns units
      if (SetWaitableTimer(wake_timer_, &when, 0, nullptr, nullptr, FALSE)) {
        handles = 1;
      }
    }
    if (handles == 0) timeout = static_cast<DWORD>((wait + kNanosPerMilli - 1) / kNanosPerMilli);
  }
  MsgWaitForMultipleObjectsEx(handles, &wake_timer_, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

int Win32Host::Run(ProgramHandlers& program) {
  DeliverLoad(program);
  while (DispatchPending()) {
    RunDue();
    if (quit_) break;
    WaitForNextEvent();
  }
  return exit_code_;
}

std::optional<float> Win32Host::Width() {
  RECT r;
  if (!window_ || !GetWindowRect(window_, &r)) return std::nullopt;
  return static_cast<float>(static_cast<double>(r.right - r.left) * kTwipsPerInch / dpi_x_);
}

std::optional<float> Win32Host::Height() {
  RECT r;
  if (!window_ || !GetWindowRect(window_, &r)) return std::nullopt;
  return static_cast<float>(static_cast<double>(r.bottom - r.top) * kTwipsPerInch / dpi_y_);
}

bool Win32Host::SetForeColor(ColorValue color) {
  if (!dc_ || !IsColorValue(color)) return false;
  if (pen_ && color == pen_color_) return true;
  // Geometric, so the width is honoured exactly and the ends are round: a segment shorter
  // than a pixel still paints a full round dot. The DC's mix mode stays R2_COPYPEN, so the
  // pen overwrites what was there and the background colour erases exactly.
  LOGBRUSH brush{BS_SOLID, static_cast<COLORREF>(color), 0};
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND,
                          static_cast<DWORD>(design_.draw_width_px), &brush, 0, nullptr);
  if (!pen) return false;
  SelectObject(dc_, pen);
  if (pen_) DeleteObject(pen_);
  pen_ = pen;
  pen_color_ = color;
  return true;
}

std::optional<ColorValue> Win32Host::BackColor() { return design_.back_color; }

bool Win32Host::Line(float x1, float y1, float x2, float y2) {
  if (!dc_ || !pen_) return false;
  for (float v : {x1, y1, x2, y2}) {
    if (!std::isfinite(v) || std::fabs(v) > 1e9f) return false;
  }
  if (!MoveToEx(dc_, ToPixels(x1, dpi_x_), ToPixels(y1, dpi_y_), nullptr)) return false;
  return LineTo(dc_, ToPixels(x2, dpi_x_), ToPixels(y2, dpi_y_)) != 0;
}

void Win32Host::EndProgram() {
  // At once: no handler, no message, no destructor runs after this. The system takes the
  // window, the timer and the raised timer resolution away with the process.
  ExitProcess(0);
}

LRESULT CALLBACK Win32Host::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!host) return DefWindowProcW(hwnd, message, wparam, lparam);
  return host->HandleMessage(hwnd, message, wparam, lparam);
}

LRESULT Win32Host::HandleMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      // The click ends the program on the press, the moment the user asks.
      if (loaded()) program().Click();
      return 0;
    // Keys have no effect, system keys included: not even a menu or Alt+F4 reacts.
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
      return 0;
    case WM_PAINT: {
      // Only the background comes back (the class brush erases); dots are never redrawn.
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DPICHANGED:
      ReadDpi();
      PlaceWindow(SWP_NOACTIVATE);
      return 0;
    case WM_DISPLAYCHANGE:
      // Keep covering the monitor at its new resolution; the ring follows from the next step.
      PlaceWindow(SWP_NOACTIVATE);
      return 0;
    case WM_CLOSE:
      // A close request of the system's own (the program has none): end cleanly.
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      window_ = nullptr;
      dc_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace zibel::win32
