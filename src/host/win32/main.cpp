// Zibel.scr's entry point: hands control to the Windows host at once.
//
// Platform: Windows (GUI subsystem). Whatever arguments the system passes to a screen saver
// (none, /s, /c, /c:HWND, /p HWND, /a HWND, or anything else) are ignored: every start shows the
// same full-screen animation. Dependencies: the Windows host and Form1.
#include "host/win32/win32_host.hpp"
#include "window/form1.hpp"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  zibel::win32::Win32Host host(instance, zibel::Form1::kDesign);
  if (!host.Create()) return 1;
  zibel::Form1 form(host);
  return host.Run(form);
}
