#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "system/gdi_object_win32.h"
#include "window/form.h"
#include "window/form_layout.h"

namespace kestrava {

// The main window on the plain Win32 API: the receipt text, the port, the line spacing and the
// two buttons, built from the window table that the Qt window is built from too. Every control
// is a child of the window itself, placed where the table puts it inside its group box.
class TForm1 : public FormControls {
 public:
  // Creates the window and its controls, centred on the desktop, at the system's DPI; throws
  // when Windows refuses, with no words of its own to say.
  static std::unique_ptr<TForm1> Create(HINSTANCE instance);

  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;
  ~TForm1() override;

  // Shows the window with the focus in the port box.
  void Show(int show_command);

  // Lets the window's keyboard rules (Tab, Enter, Escape) see a message before it is dispatched;
  // returns true when they took it.
  bool PreTranslate(MSG& message);

  HWND Form1 = nullptr;
  HWND GroupBox1 = nullptr;
  HWND GroupBox2 = nullptr;
  HWND Memo1 = nullptr;
  HWND StatusBar1 = nullptr;
  HWND GroupBox3 = nullptr;
  HWND Button1 = nullptr;
  HWND Button2 = nullptr;
  HWND Edit1 = nullptr;
  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND ComboBox1 = nullptr;

  // Returns true when the typed character may go into the spacing box; otherwise tells the
  // operator and returns false, so the caller discards it.
  bool ComboBox1KeyPress(wchar_t key);
  void Button2Click();
  void Button1Click();

  void ShowMessageBox(std::string_view text, std::string_view caption, MessageIcon icon) override;
  std::string SpacingText() const override;
  std::string PortName() const override;
  std::string MemoText() const override;
  std::uint64_t MemoRevision() const override { return memo_changes_; }

 private:
  explicit TForm1(int dpi) : dpi_(dpi) {}

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK SpacingEditProc(HWND edit, UINT message, WPARAM w, LPARAM l, UINT_PTR id,
                                          DWORD_PTR form);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  void CreateControls(HINSTANCE instance);
  HWND CreateControl(Control id, HINSTANCE instance, const RECT& client);
  void SetUpSpacingBox();
  void PlaceControls(int client_width, int client_height);

  int dpi_;
  GdiObject<HFONT> font_;
  // The control that has the focus while the window is inactive, to give it back.
  HWND focus_ = nullptr;
  // Counts the text box's changes, so that a pass reads the box again only after one.
  std::uint64_t memo_changes_ = 0;
};

}  // namespace kestrava
