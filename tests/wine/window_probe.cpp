// Reads what the Kestrava window shows, for the end-to-end test that drives it under Wine with
// xdotool: the test clicks and types as an operator does, and asks this probe where the controls
// are and what the boxes say. Prints UTF-8 on standard output; exit status 1 when not found.
//   window_probe client              the main window's client area: X Y WIDTH HEIGHT on screen
//   window_probe control CLASS N     the Nth child (from 0) of that window class: X Y W H, text
//   window_probe box CAPTION         a message box's text, and "icon" when it shows one
//   window_probe focus               the control with the focus: its class, its parent's class and
//                                    the first line of its text
//   window_probe focused CLASS N     exit status 0 when the Nth child of that class has the focus
//   window_probe size W H            makes the main window's client area W x H, as a drag would
//   window_probe pixels              each control as the screen shows it: class, size and a hash
//                                    of its pixels, in the order the controls were made
//   window_probe repaint             has the whole window drawn anew, as minimising and restoring
//                                    it would
//   window_probe screenshot FILE     saves the main window as the screen shows it, as a BMP file
//   window_probe texts TITLE         another program's top-level window whose title holds TITLE:
//                                    its title, then each visible child's class and text, a line
//                                    each (an installer's page, say)
//   window_probe count TITLE         how many visible top-level windows have a title holding TITLE
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "encoding/wide_win32.h"

namespace {

std::string Utf8(const std::wstring& wide) { return kestrava::FromWide(wide, CP_UTF8); }

// Asks the control itself: GetWindowText reads only the caption of another process's window.
std::wstring TextOf(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

struct Search {
  std::wstring class_name;
  std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM search) {
  auto* wanted = reinterpret_cast<Search*>(search);
  if (_wcsicmp(ClassOf(window).c_str(), wanted->class_name.c_str()) == 0) {
    wanted->found.push_back(window);
  }
  return TRUE;
}

HWND MainWindow() { return FindWindowW(L"KestravaForm1", nullptr); }

int Client() {
  const HWND form = MainWindow();
  if (!form) return 1;
  RECT client{};
  GetClientRect(form, &client);
  POINT origin{0, 0};
  ClientToScreen(form, &origin);
  std::printf("%ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
  return 0;
}

// The main window's index-th child of a class; none when it has no such child.
HWND NthControl(const wchar_t* class_name, int index) {
  const HWND form = MainWindow();
  if (!form) return nullptr;
  Search search{class_name, {}};
  EnumChildWindows(form, Collect, reinterpret_cast<LPARAM>(&search));
  // Children come in the order Windows keeps them, which is the order they were made.
  if (index < 0 || static_cast<std::size_t>(index) >= search.found.size()) return nullptr;
  return search.found[static_cast<std::size_t>(index)];
}

int ControlOf(const wchar_t* class_name, int index) {
  const HWND control = NthControl(class_name, index);
  if (!control) return 1;
  RECT place{};
  GetWindowRect(control, &place);
  std::printf("%ld %ld %ld %ld %s\n", place.left, place.top, place.right - place.left,
              place.bottom - place.top, Utf8(TextOf(control)).c_str());
  return 0;
}

BOOL CALLBACK FindIcon(HWND control, LPARAM found) {
  const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
  if (ClassOf(control) == L"Static" && (style & SS_TYPEMASK) == SS_ICON &&
      IsWindowVisible(control) && SendMessageW(control, STM_GETICON, 0, 0) != 0) {
    *reinterpret_cast<bool*>(found) = true;
  }
  return TRUE;
}

int Box(const wchar_t* caption) {
  const HWND box = FindWindowW(L"#32770", caption);
  if (!box) return 1;
  // The message text is the static control with ID 0xFFFF; the icon, a static that shows one.
  const HWND text = GetDlgItem(box, 0xFFFF);
  bool icon = false;
  EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&icon));
  std::printf("%s\n%s\n", text ? Utf8(TextOf(text)).c_str() : "", icon ? "icon" : "no icon");
  return 0;
}

// The control with the focus in the main window's thread; none when it has none.
HWND FocusedControl() {
  const HWND form = MainWindow();
  if (!form) return nullptr;
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &thread)) return nullptr;
  return thread.hwndFocus;
}

int Focus() {
  const HWND focus = FocusedControl();
  if (!focus) return 1;
  std::wstring text = TextOf(focus);
  text = text.substr(0, text.find_first_of(L"\r\n"));
  std::printf("%s %s %s\n", Utf8(ClassOf(focus)).c_str(), Utf8(ClassOf(GetParent(focus))).c_str(),
              Utf8(text).c_str());
  return 0;
}

int Focused(const wchar_t* class_name, int index) {
  const HWND control = NthControl(class_name, index);
  if (!control) return 1;
  const HWND focus = FocusedControl();
  // A combo box's focus is in the edit inside it.
  return focus && (focus == control || GetParent(focus) == control) ? 0 : 1;
}

int Size(int width, int height) {
  const HWND form = MainWindow();
  if (!form) return 1;
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(form, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(form, GWL_EXSTYLE)));
  return SetWindowPos(form, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
             ? 0
             : 1;
}

BOOL CALLBACK CollectAll(HWND window, LPARAM found) {
  if (GetParent(window) == MainWindow())
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

int Screenshot(const wchar_t* path) {
  const HWND form = MainWindow();
  if (!form) return 1;
  RECT place{};
  GetWindowRect(form, &place);
  const int width = place.right - place.left;
  const int height = place.bottom - place.top;
  const HDC screen = GetDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HDC memory = CreateCompatibleDC(screen);
  const HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, place.left, place.top, SRCCOPY);
  const DWORD size = static_cast<DWORD>(width) * height * 4;
  constexpr DWORD kHeaders = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  BITMAPFILEHEADER file{0x4D42, kHeaders + size, 0, 0, kHeaders};
  std::FILE* out = _wfopen(path, L"wb");
  const bool written = out && std::fwrite(&file, sizeof file, 1, out) == 1 &&
                       std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                       std::fwrite(bits, size, 1, out) == 1;
  if (out) std::fclose(out);
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
  return written ? 0 : 1;
}

int Repaint() {
  const HWND form = MainWindow();
  if (!form) return 1;
  return RedrawWindow(form, nullptr, nullptr,
                      RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW)
             ? 0
             : 1;
}

// Reads the pixels the screen shows where the control is, stale drawing and all, and hashes them.
int Pixels() {
  const HWND form = MainWindow();
  if (!form) return 1;
  std::vector<HWND> controls;
  EnumChildWindows(form, CollectAll, reinterpret_cast<LPARAM>(&controls));
  const HDC screen = GetDC(nullptr);
  for (HWND control : controls) {
    RECT place{};
    GetWindowRect(control, &place);
    const int width = place.right - place.left;
    const int height = place.bottom - place.top;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HDC memory = CreateCompatibleDC(screen);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, place.left, place.top, SRCCOPY);
    std::uint64_t hash = 1469598103934665603ull;
    const auto* byte = static_cast<const unsigned char*>(bits);
    for (std::size_t i = 0; bits && i < static_cast<std::size_t>(width) * height * 4; ++i) {
      hash = (hash ^ byte[i]) * 1099511628211ull;
    }
    // A group box shows its frame: down its left edge the pixels differ from its middle's.
    const char* frame = "";
    if ((GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX && bits) {
      const auto* pixel = static_cast<const std::uint32_t*>(bits);
      int edge = 0;
      for (int y = height / 4; y < height * 3 / 4; ++y) {
        const std::uint32_t middle = pixel[y * width + width / 2];
        if (pixel[y * width] != middle || pixel[y * width + 1] != middle) ++edge;
      }
      frame = edge > height / 4 ? " framed" : " unframed";
    }
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(bitmap);
    std::printf("%s %d %d %016llx%s\n", Utf8(ClassOf(control)).c_str(), width, height,
                static_cast<unsigned long long>(hash), frame);
  }
  ReleaseDC(nullptr, screen);
  return 0;
}

struct TitleSearch {
  std::wstring part;
  HWND found = nullptr;
};

BOOL CALLBACK FindTitled(HWND window, LPARAM search) {
  auto* wanted = reinterpret_cast<TitleSearch*>(search);
  if (IsWindowVisible(window) && TextOf(window).find(wanted->part) != std::wstring::npos) {
    wanted->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK PrintVisible(HWND child, LPARAM) {
  if (IsWindowVisible(child)) {
    std::wstring text = TextOf(child);
    for (wchar_t& c : text) {
      if (c == L'\r' || c == L'\n') c = L' ';
    }
    std::printf("%s %s\n", Utf8(ClassOf(child)).c_str(), Utf8(text).c_str());
  }
  return TRUE;
}

BOOL CALLBACK CountTitled(HWND window, LPARAM search) {
  auto* wanted = reinterpret_cast<std::pair<std::wstring, int>*>(search);
  if (IsWindowVisible(window) && TextOf(window).find(wanted->first) != std::wstring::npos) {
    ++wanted->second;
  }
  return TRUE;
}

int Count(const wchar_t* title) {
  std::pair<std::wstring, int> search{title, 0};
  EnumWindows(CountTitled, reinterpret_cast<LPARAM>(&search));
  std::printf("%d\n", search.second);
  return 0;
}

int Texts(const wchar_t* title) {
  TitleSearch search{title, nullptr};
  EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return 1;
  std::printf("%s\n", Utf8(TextOf(search.found)).c_str());
  EnumChildWindows(search.found, PrintVisible, 0);
  return 0;
}

}  // namespace

// Wide arguments, so that a Chinese caption arrives whole whatever the ANSI code page.
int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"client") return Client();
  if (command == L"control" && argc > 3) return ControlOf(argv[2], _wtoi(argv[3]));
  if (command == L"box" && argc > 2) return Box(argv[2]);
  if (command == L"focus") return Focus();
  if (command == L"focused" && argc > 3) return Focused(argv[2], _wtoi(argv[3]));
  if (command == L"count" && argc > 2) return Count(argv[2]);
  if (command == L"size" && argc > 3) return Size(_wtoi(argv[2]), _wtoi(argv[3]));
  if (command == L"pixels") return Pixels();
  if (command == L"repaint") return Repaint();
  if (command == L"screenshot" && argc > 2) return Screenshot(argv[2]);
  if (command == L"texts" && argc > 2) return Texts(argv[2]);
  std::fprintf(stderr,
               "usage: window_probe client | control CLASS N | box CAPTION | focus | "
               "focused CLASS N | size W H | pixels | repaint | screenshot FILE | texts TITLE | "
               "count TITLE\n");
  return 2;
}
