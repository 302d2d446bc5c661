// zibel-x11-probe: small X clients the end-to-end tests need and the usual tools lack.
//
//   window WxH X Y   creates and maps a plain window there (any size X allows, any place,
//                    off the screen too), prints its id, and keeps it until killed
//   send-none WINDOW sends WINDOW a ClientMessage of type None, format 32, all words 0, to the
//                    clients that watch its structure (as a saver in that window does)
//   claim-fullscreen-monitors
//                    says on the root, as a window manager does, that _NET_WM_FULLSCREEN_MONITORS
//                    is supported, prints "ready", then prints every such request sent to the
//                    root: "fullscreen-monitors WINDOW TOP BOTTOM LEFT RIGHT SOURCE"; runs until
//                    killed
// Uses $DISPLAY. Exit status 2 on bad arguments, 1 when the display cannot be opened.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: zibel-x11-probe window WxH X Y | send-none WINDOW | claim-fullscreen-monitors\n");
  std::exit(2);
}

int MakeWindow(Display* display, const char* size, const char* x, const char* y) {
  unsigned width = 0, height = 0;
  if (std::sscanf(size, "%ux%u", &width, &height) != 2 || width == 0 || height == 0) Usage();
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, screen);
  attributes.override_redirect = True;  // where it is asked to be, whatever manages the screen
  const Window window =
      XCreateWindow(display, RootWindow(display, screen), std::atoi(x), std::atoi(y), width, height,
                    0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWOverrideRedirect, &attributes);
  XMapWindow(display, window);
  XSync(display, False);
  std::printf("0x%lx\n", window);
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}

int SendNone(Display* display, const char* id) {
  char* end = nullptr;
  const unsigned long window = std::strtoul(id, &end, 0);
  if (end == id || *end != '\0' || window == 0) Usage();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = None;
  event.xclient.format = 32;
  const Status sent = XSendEvent(display, window, False, StructureNotifyMask, &event);
  XSync(display, False);
  return sent != 0 ? 0 : 1;
}

int ClaimFullscreenMonitors(Display* display) {
  const Window root = DefaultRootWindow(display);
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  const Atom request = XInternAtom(display, "_NET_WM_FULLSCREEN_MONITORS", False);
  long atoms[] = {static_cast<long>(request)};
  XChangeProperty(display, root, supported, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(atoms), 1);
  // Requests to the root go to clients that select either substructure mask there; the
  // notify one leaves managing windows to nobody, as there is no manager.
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.message_type != request) continue;
    const long* l = event.xclient.data.l;
    std::printf("fullscreen-monitors 0x%lx %ld %ld %ld %ld %ld\n", event.xclient.window, l[0], l[1],
                l[2], l[3], l[4]);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Usage();
  const std::string command = argv[1];
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "zibel-x11-probe: cannot open the display\n");
    return 1;
  }
  if (command == "window" && argc == 5) return MakeWindow(display, argv[2], argv[3], argv[4]);
  if (command == "send-none" && argc == 3) return SendNone(display, argv[2]);
  if (command == "claim-fullscreen-monitors" && argc == 2) return ClaimFullscreenMonitors(display);
  Usage();
}
