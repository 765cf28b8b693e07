// Reads what the Kestrava window shows, for the end-to-end test that drives it under Wine with
// xdotool: the test clicks and types as an operator does, and asks this probe where the controls
// are and what the boxes say. Prints UTF-8 on standard output; exit status 1 when not found.
//   window_probe client              the main window's client area: X Y WIDTH HEIGHT on screen
//   window_probe control CLASS N     the Nth child (from 0) of that window class: X Y W H, text
//   window_probe box CAPTION         a message box's text, and "icon" when it shows one
//   window_probe focus               the control with the focus: its class, its parent's class and
//                                    the first line of its text
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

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

int ControlOf(const wchar_t* class_name, int index) {
  const HWND form = MainWindow();
  if (!form) return 1;
  Search search{class_name, {}};
  EnumChildWindows(form, Collect, reinterpret_cast<LPARAM>(&search));
  // Children come in the order Windows keeps them, which is the order they were made.
  if (index < 0 || static_cast<std::size_t>(index) >= search.found.size()) return 1;
  RECT place{};
  GetWindowRect(search.found[static_cast<std::size_t>(index)], &place);
  std::printf("%ld %ld %ld %ld %s\n", place.left, place.top, place.right - place.left,
              place.bottom - place.top,
              Utf8(TextOf(search.found[static_cast<std::size_t>(index)])).c_str());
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

int Focus() {
  const HWND form = MainWindow();
  if (!form) return 1;
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &thread) || !thread.hwndFocus) {
    return 1;
  }
  std::wstring text = TextOf(thread.hwndFocus);
  text = text.substr(0, text.find_first_of(L"\r\n"));
  std::printf("%s %s %s\n", Utf8(ClassOf(thread.hwndFocus)).c_str(),
              Utf8(ClassOf(GetParent(thread.hwndFocus))).c_str(), Utf8(text).c_str());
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
  std::fprintf(stderr, "usage: window_probe client | control CLASS N | box CAPTION | focus\n");
  return 2;
}
