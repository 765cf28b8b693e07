#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrava {

// The main window's controls, in the order the form declares them.
enum class Control {
  GroupBox1,
  GroupBox2,
  Memo1,
  StatusBar1,
  GroupBox3,
  Button1,
  Button2,
  Edit1,
  Label1,
  Label2,
  ComboBox1,
};

enum class ControlKind { kGroupBox, kLabel, kEdit, kComboBox, kButton, kMemo, kStatusBar };

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// One control: where it sits in its parent at 96 dots per inch, its place in the parent's tab
// order and what it shows at start.
struct ControlSpec {
  Control id;
  std::string_view name;
  ControlKind kind;
  std::optional<Control> parent;  // none: the window itself
  Rect rect;
  std::optional<int> tab;  // none: takes no focus
  std::string_view text;
};

// The window's client area at start, at 96 dots per inch.
inline constexpr Size kClientSize{470, 332};

// Every control of the window, as both front-ends build it.
extern const std::array<ControlSpec, 11> kControls;

// Returns the row of the table for one control.
const ControlSpec& SpecOf(Control id);

// Returns the controls that take the focus, in the order Tab moves through them: each parent's
// children by their tab places, depth first, from the window's first.
std::vector<Control> FocusOrder();

// Where the controls that follow the window's size sit for a client area of `client` pixels at
// `dpi` dots per inch: the side panel keeps its width at the right edge, the text box's panel and
// the text box take the rest, the status bar stays at the bottom across the full width.
struct FormLayout {
  Rect group_box1;
  Rect group_box2;
  Rect memo1;
  Rect status_bar1;
};
FormLayout LayoutFor(Size client, int dpi = 96);

// Returns `length`, given at 96 dots per inch, at `dpi`.
int Scaled(int length, int dpi);

// Returns a control's place in its parent at `dpi` for a client area of `client` pixels.
Rect PlaceOf(Control id, Size client, int dpi = 96);

// Returns a control's place relative to the window's client area, for front-ends that make every
// control a child of the window itself.
Rect PlaceInWindow(Control id, Size client, int dpi = 96);

}  // namespace kestrava
