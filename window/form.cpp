/*
 * Runs the start-printing and spacing-box handlers without knowing the toolkit: both reach the
 * window through FormControls, and RunHandler turns whatever they throw into an error box on that
 * same window.
 */
#include "window/form.h"

#include <algorithm>
#include <exception>

#include "pass/error_box.h"
#include "print/print_job.h"
#include "window/rules.h"
#include "window/text_box_lines.h"
#include "window/texts.h"

namespace kestrava {

void ShowError(const ShowBox& show_box, std::string_view message) {
  show_box(WithFullStop(message), texts::kTitle, MessageIcon::kError);
}

void RunHandler(const ShowBox& show_box, const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    ShowError(show_box, HandlerErrorMessage(std::current_exception()));
  }
}

namespace form {
namespace {

// The returned box holds a reference to the form, so it must not outlive it.
ShowBox BoxOf(FormControls& form) {
  return [&form](std::string_view text, std::string_view caption, MessageIcon icon) {
    form.ShowMessageBox(text, caption, icon);
  };
}

}  // namespace

void Button1Click(FormControls& form) {
  RunHandler(BoxOf(form), [&form] {
    // Given callbacks, not a copy, so edits made during the pass reach its later lines; spacing
    // and port are read once, beforehand.
    TextBoxLines lines(
        TextBox{[&form] { return form.MemoText(); }, [&form] { return form.MemoRevision(); }});
    PrintJob(lines, form.SpacingText(), form.PortName(),
             [&form](std::string_view text, std::string_view caption) {
               form.ShowMessageBox(text, caption, MessageIcon::kNone);
             });
  });
}

bool ComboBox1KeyPress(FormControls& form, std::u32string_view typed) {
  // Stays false if the check throws. all_of is true for empty input, hence the separate test; "1a"
  // is refused whole.
  bool takes = false;
  RunHandler(BoxOf(form), [&] {
    takes = !typed.empty() && std::all_of(typed.begin(), typed.end(), SpacingBoxTakes);
    if (!takes) {
      form.ShowMessageBox(texts::kIntegersOnly, texts::kIntegersOnlyCaption, MessageIcon::kNone);
    }
  });
  return takes;
}

}  // namespace form
}  // namespace kestrava
