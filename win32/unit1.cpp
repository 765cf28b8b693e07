#include "win32/unit1.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>
#include <vector>

#include "system/gdi_object_win32.h"
#include "win32/message_box.h"
#include "win32/text.h"
#include "window/form.h"
#include "window/form_layout.h"
#include "window/texts.h"

namespace kestrava {
namespace {

constexpr wchar_t kWindowClass[] = L"KestravaForm1";
constexpr int kApplicationIcon = 1;
// Control IDs stay clear of IDOK and IDCANCEL, which the dialog keys send: neither button is the
// default or the cancel button.
constexpr int kFirstControlId = 100;

int ControlId(Control id) { return kFirstControlId + static_cast<int>(id); }

struct ControlClass {
  const wchar_t* name;
  DWORD style;
  DWORD ex_style;
};

ControlClass ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::kGroupBox:
      // Beneath the controls it frames, it must never paint over them.
      return {L"BUTTON", BS_GROUPBOX | WS_CLIPSIBLINGS, 0};
    case ControlKind::kLabel:
      return {L"STATIC", SS_LEFT | SS_NOPREFIX, 0};
    case ControlKind::kEdit:
      return {L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ControlKind::kComboBox:
      return {L"COMBOBOX", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0};
    case ControlKind::kButton:
      return {L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0};
    case ControlKind::kMemo:
      // No wrapping: a line is what the operator typed up to Enter, however wide.
      return {L"EDIT",
              WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_AUTOHSCROLL |
                  ES_AUTOVSCROLL | ES_WANTRETURN,
              WS_EX_CLIENTEDGE};
    case ControlKind::kStatusBar:
      return {STATUSCLASSNAMEW, SBARS_SIZEGRIP | CCS_NOPARENTALIGN | CCS_NORESIZE, 0};
  }
  return {L"STATIC", 0, 0};
}

// Tells whether a font shows every character of the window's captions itself.
bool ShowsTheCaptions(HDC dc, HFONT font) {
  const std::wstring captions = Wide(texts::kTitle) + Wide(texts::kPortLabel) +
                                Wide(texts::kSpacingLabel) + Wide(texts::kPrintButton) +
                                Wide(texts::kExitButton);
  const HGDIOBJ previous = SelectObject(dc, font);
  std::vector<WORD> glyphs(captions.size());
  const DWORD found = GetGlyphIndicesW(dc, captions.c_str(), static_cast<int>(captions.size()),
                                       glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, previous);
  if (found == GDI_ERROR) return false;
  for (WORD glyph : glyphs) {
    if (glyph == 0xFFFF) return false;
  }
  return true;
}

int CALLBACK AddFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM families) {
  reinterpret_cast<std::vector<std::wstring>*>(families)->push_back(font->lfFaceName);
  return 1;
}

// The first of the window's fonts that shows the captions, else any installed font that does;
// 11 pixels high at 96 dots per inch.
GdiObject<HFONT> WindowFont(int dpi) {
  std::vector<std::wstring> families;
  for (std::string_view family : kFontFamilies) families.push_back(Wide(family));
  const ScreenDc screen(GetDC(nullptr));
  LOGFONTW any{};
  any.lfCharSet = GB2312_CHARSET;
  EnumFontFamiliesExW(screen.get(), &any, AddFamily, reinterpret_cast<LPARAM>(&families), 0);
  for (const std::wstring& family : families) {
    if (family.empty() || family.size() >= LF_FACESIZE || family[0] == L'@') continue;
    LOGFONTW wanted{};
    wanted.lfHeight = -Scaled(11, dpi);
    wanted.lfCharSet = DEFAULT_CHARSET;
    wanted.lfQuality = DEFAULT_QUALITY;
    family.copy(wanted.lfFaceName, family.size());
    GdiObject<HFONT> font(CreateFontIndirectW(&wanted));
    if (font && ShowsTheCaptions(screen.get(), font.get())) return font;
  }
  return nullptr;
}

// The member of the window that holds each control.
constexpr std::array<std::pair<Control, HWND TForm1::*>, 11> kMembers{{
    {Control::GroupBox1, &TForm1::GroupBox1},
    {Control::GroupBox2, &TForm1::GroupBox2},
    {Control::Memo1, &TForm1::Memo1},
    {Control::StatusBar1, &TForm1::StatusBar1},
    {Control::GroupBox3, &TForm1::GroupBox3},
    {Control::Button1, &TForm1::Button1},
    {Control::Button2, &TForm1::Button2},
    {Control::Edit1, &TForm1::Edit1},
    {Control::Label1, &TForm1::Label1},
    {Control::Label2, &TForm1::Label2},
    {Control::ComboBox1, &TForm1::ComboBox1},
}};

HWND TForm1::*MemberOf(Control id) {
  return std::find_if(kMembers.begin(), kMembers.end(),
                      [id](const auto& member) { return member.first == id; })
      ->second;
}

// Dialog keys move the focus in the order the controls were made, so those that take it come
// first, in the table's tab order, then the other controls. The group boxes come last, beneath
// what they frame, an inner one above its outer one: each clips what lies above it.
std::vector<Control> CreationOrder() {
  std::vector<Control> order = FocusOrder();
  for (const ControlSpec& spec : kControls) {
    if (spec.kind != ControlKind::kGroupBox &&
        std::find(order.begin(), order.end(), spec.id) == order.end()) {
      order.push_back(spec.id);
    }
  }
  for (auto spec = kControls.rbegin(); spec != kControls.rend(); ++spec) {
    if (spec->kind == ControlKind::kGroupBox) order.push_back(spec->id);
  }
  return order;
}

// Windows refused to make the window or one of its controls: it gives no words for why, and the
// start-up box says so as it says any failure it cannot name.
struct WindowRefused {};

}  // namespace

std::unique_ptr<TForm1> TForm1::Create(HINSTANCE instance) {
  const int dpi = GetDeviceCaps(ScreenDc(GetDC(nullptr)).get(), LOGPIXELSY);
  std::unique_ptr<TForm1> form(new TForm1(dpi > 0 ? dpi : 96));

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hIcon =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kApplicationIcon), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kApplicationIcon),
                                                       IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                       GetSystemMetrics(SM_CYSMICON), 0));
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw WindowRefused();
  }

  // A sizeable frame with the system menu and minimise, and no maximise.
  // No WS_CLIPCHILDREN: a group box paints only its frame, and the window's own background must
  // show through it.
  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
  RECT frame{0, 0, Scaled(kClientSize.width, form->dpi_), Scaled(kClientSize.height, form->dpi_)};
  AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT desktop{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
  const int left = desktop.left + (desktop.right - desktop.left - width) / 2;
  const int top = desktop.top + (desktop.bottom - desktop.top - height) / 2;
  const HWND window = CreateWindowExW(0, kWindowClass, Wide(texts::kTitle).c_str(), kStyle, left,
                                      top, width, height, nullptr, nullptr, instance, form.get());
  if (!window) throw WindowRefused();
  form->CreateControls(instance);
  return form;
}

TForm1::~TForm1() {
  if (Form1 && IsWindow(Form1)) DestroyWindow(Form1);
}

void TForm1::CreateControls(HINSTANCE instance) {
  font_ = WindowFont(dpi_);
  RECT client{};
  GetClientRect(Form1, &client);
  for (Control id : CreationOrder()) this->*MemberOf(id) = CreateControl(id, instance, client);
  SetUpSpacingBox();
  SendMessageW(Memo1, EM_SETLIMITTEXT, 0, 0);
  std::array<int, 2> parts = {Scaled(texts::kStatusPanel1Width, dpi_), -1};
  SendMessageW(StatusBar1, SB_SETPARTS, parts.size(), reinterpret_cast<LPARAM>(parts.data()));
  SendMessageW(StatusBar1, SB_SETTEXTW, 1,
               reinterpret_cast<LPARAM>(Wide(texts::kStatusNote).c_str()));
  focus_ = Edit1;
}

HWND TForm1::CreateControl(Control id, HINSTANCE instance, const RECT& client) {
  const ControlSpec& spec = SpecOf(id);
  const ControlClass kind = ClassOf(spec.kind);
  const Rect place = PlaceInWindow(id, {client.right, client.bottom}, dpi_);
  const HWND control = CreateWindowExW(
      kind.ex_style, kind.name, Wide(spec.text).c_str(), WS_CHILD | WS_VISIBLE | kind.style,
      place.left, place.top, place.width, place.height, Form1,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(id))), instance, nullptr);
  if (!control) throw WindowRefused();
  // The status bar keeps the system's status-bar font.
  if (font_ && spec.kind != ControlKind::kStatusBar) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  }
  return control;
}

void TForm1::SetUpSpacingBox() {
  for (std::string_view entry : texts::kSpacingEntries) {
    SendMessageW(ComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(entry).c_str()));
  }
  SendMessageW(ComboBox1, CB_SETCURSEL, texts::kDefaultSpacingEntry, 0);
  SendMessageW(ComboBox1, CB_SETMINVISIBLE, texts::kSpacingEntriesShown, 0);
  COMBOBOXINFO combo{};
  combo.cbSize = sizeof combo;
  if (GetComboBoxInfo(ComboBox1, &combo) && combo.hwndItem) {
    SetWindowSubclass(combo.hwndItem, SpacingEditProc, 1, reinterpret_cast<DWORD_PTR>(this));
  }
}

void TForm1::Show(int show_command) {
  ShowWindow(Form1, show_command);
  UpdateWindow(Form1);
  SetForegroundWindow(Form1);
  SetFocus(Edit1);
}

bool TForm1::PreTranslate(MSG& message) { return IsDialogMessageW(Form1, &message) != 0; }

void TForm1::PlaceControls(int client_width, int client_height) {
  for (const ControlSpec& spec : kControls) {
    HWND control = GetDlgItem(Form1, ControlId(spec.id));
    if (!control) continue;
    const Rect place = PlaceInWindow(spec.id, {client_width, client_height}, dpi_);
    MoveWindow(control, place.left, place.top, place.width, place.height, FALSE);
  }
  // Moved one by one, the controls leave copies of themselves behind and cut into each other;
  // the whole window is drawn anew once all are in place.
  RedrawWindow(Form1, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

bool TForm1::ComboBox1KeyPress(wchar_t key) {
  return form::ComboBox1KeyPress(*this, std::u32string(1, static_cast<char32_t>(key)));
}

void TForm1::Button1Click() { form::Button1Click(*this); }

void TForm1::ShowMessageBox(std::string_view text, std::string_view caption, MessageIcon icon) {
  kestrava::ShowMessageBox(text, caption, icon);
}

std::string TForm1::SpacingText() const { return Narrow(TextOf(ComboBox1)); }

// The port name goes on in UTF-8, which the pass hands to the platform as UTF-16.
std::string TForm1::PortName() const { return Narrow(TextOf(Edit1)); }

std::string TForm1::MemoText() const { return Narrow(TextOf(Memo1)); }

void TForm1::Button2Click() { DestroyWindow(Form1); }

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    form->Form1 = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!form) return DefWindowProcW(window, message, w, l);
  // An error that leaves a handler is shown here and never unwinds through user32; the window
  // goes on with the next message.
  LRESULT result = 0;
  RunHandler(WindowsMessageBox(), [&] { result = form->Handle(message, w, l); });
  return result;
}

LRESULT CALLBACK TForm1::SpacingEditProc(HWND edit, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                         DWORD_PTR form) {
  switch (message) {
    case WM_GETDLGCODE:
      // Enter and Escape are typed characters here too, for the filter to refuse.
      if (l) {
        const MSG* key = reinterpret_cast<const MSG*>(l);
        if (key->message == WM_KEYDOWN && (key->wParam == VK_RETURN || key->wParam == VK_ESCAPE)) {
          return DefSubclassProc(edit, message, w, l) | DLGC_WANTMESSAGE;
        }
      }
      break;
    case WM_CHAR:
    case WM_IME_CHAR:
      // The filter shows its own errors, so nothing unwinds through the edit control.
      if (!reinterpret_cast<TForm1*>(form)->ComboBox1KeyPress(static_cast<wchar_t>(w))) return 0;
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(edit, SpacingEditProc, 1);
      break;
    default:
      break;
  }
  return DefSubclassProc(edit, message, w, l);
}

LRESULT TForm1::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND: {
      const HWND from = reinterpret_cast<HWND>(l);
      const int code = HIWORD(w);
      if (from == Button1 && code == BN_CLICKED) {
        Button1Click();
      } else if (from == Button2 && code == BN_CLICKED) {
        Button2Click();
      } else if (from == Memo1 && code == EN_CHANGE) {
        ++memo_changes_;
      }
      // IDOK and IDCANCEL, from Enter and Escape, press nothing.
      return 0;
    }
    case WM_NEXTDLGCTL: {
      // The multi-line text box asks its parent to move the focus on at Tab.
      const HWND next =
          LOWORD(l) ? reinterpret_cast<HWND>(w) : GetNextDlgTabItem(Form1, GetFocus(), w != 0);
      if (next) SetFocus(next);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(w) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(Form1, focus)) focus_ = focus;
      } else if (focus_) {
        SetFocus(focus_);
      }
      return 0;
    case WM_SIZE:
      PlaceControls(LOWORD(l), HIWORD(l));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(Form1, message, w, l);
  }
}

}  // namespace kestrava
