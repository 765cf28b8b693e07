#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrava {

// The icons a message box of the window shows.
enum class MessageIcon { kNone, kError };

// The platform's application-modal message box with one OK button, which returns once the
// operator has closed it.
using ShowBox =
    std::function<void(std::string_view text, std::string_view caption, MessageIcon icon)>;

// The window's font, in order of preference: its classic face where it shows Chinese, then the
// usual Chinese faces of Windows and of Linux. Each front-end falls back to a face of its own.
inline constexpr std::array<std::string_view, 4> kFontFamilies = {
    "MS Sans Serif", "Microsoft YaHei", "SimSun", "WenQuanYi Micro Hei"};

// Shows an error that no handler caught: the message with its full stop, the application title
// as caption and the error icon.
void ShowError(const ShowBox& show_box, std::string_view message);

// Runs an event handler at the toolkit's boundary: an error that leaves it is shown by ShowError
// and goes no further, so that none crosses the toolkit's own dispatch. The window goes on.
void RunHandler(const ShowBox& show_box, const std::function<void()>& handler);

// What the window's handlers need of a front-end's window: its box and its controls' texts, read
// at the moment they are needed.
class FormControls {
 public:
  virtual ~FormControls() = default;
  virtual void ShowMessageBox(std::string_view text, std::string_view caption,
                              MessageIcon icon) = 0;
  // Returns the spacing box's text, in UTF-8.
  virtual std::string SpacingText() const = 0;
  // Returns the port box's text as a pass takes a port name: UTF-8 on Windows, which opens it
  // as UTF-16, and the locale's file name bytes elsewhere.
  virtual std::string PortName() const = 0;
  // Returns the receipt text box's text in UTF-8, with one LF between lines.
  virtual std::string MemoText() const = 0;
  // Returns a number that changes whenever the receipt text box's text does.
  virtual std::uint64_t MemoRevision() const = 0;
};

namespace form {

// The start-printing button: hands the text box's lines, the spacing and port texts and the
// notice box to PrintJob. An error that leaves the pass is shown by ShowError.
void Button1Click(FormControls& form);

// The spacing box's filter: tells whether it takes what was typed (UTF-32), and otherwise shows
// the operator the refusal and says no, so that the front-end drops the keystroke.
bool ComboBox1KeyPress(FormControls& form, std::u32string_view typed);

}  // namespace form

}  // namespace kestrava
