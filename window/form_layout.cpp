/*
 * Holds the table of controls and computes from it the focus order and every control's pixel
 * position. The two outer panels, the text box and the status bar are placed by LayoutFor from the
 * current client size; the rest scale their table rectangle. PlaceInWindow builds on PlaceOf by
 * adding up the parents' offsets. Nothing is cached, so a new size or DPI just needs another call.
 */
#include "window/form_layout.h"

#include <algorithm>

#include "window/texts.h"

namespace kestrava {

// Each control needs exactly one row, and siblings need distinct tab places. At 470 by 332 and 96
// dpi, LayoutFor yields the same rectangles as the rows of the four controls it places, so change
// both together.
const std::array<ControlSpec, 11> kControls = {{
    {Control::GroupBox1,
     "GroupBox1",
     ControlKind::kGroupBox,
     std::nullopt,
     {302, 0, 168, 313},
     0,
     ""},
    {Control::GroupBox3,
     "GroupBox3",
     ControlKind::kGroupBox,
     Control::GroupBox1,
     {13, 29, 140, 115},
     0,
     ""},
    {Control::Label1,
     "Label1",
     ControlKind::kLabel,
     Control::GroupBox3,
     {4, 33, 77, 13},
     std::nullopt,
     texts::kPortLabel},
    {Control::Label2,
     "Label2",
     ControlKind::kLabel,
     Control::GroupBox3,
     {6, 73, 75, 13},
     std::nullopt,
     texts::kSpacingLabel},
    {Control::Edit1,
     "Edit1",
     ControlKind::kEdit,
     Control::GroupBox3,
     {76, 30, 43, 21},
     0,
     texts::kDefaultPort},
    {Control::ComboBox1,
     "ComboBox1",
     ControlKind::kComboBox,
     Control::GroupBox3,
     {77, 71, 42, 21},
     1,
     texts::kSpacingEntries[texts::kDefaultSpacingEntry]},
    {Control::Button1,
     "Button1",
     ControlKind::kButton,
     Control::GroupBox1,
     {50, 192, 75, 25},
     1,
     texts::kPrintButton},
    {Control::Button2,
     "Button2",
     ControlKind::kButton,
     Control::GroupBox1,
     {50, 240, 75, 25},
     2,
     texts::kExitButton},
    {Control::GroupBox2,
     "GroupBox2",
     ControlKind::kGroupBox,
     std::nullopt,
     {0, 0, 302, 313},
     1,
     ""},
    {Control::Memo1, "Memo1", ControlKind::kMemo, Control::GroupBox2, {2, 15, 298, 296}, 0, ""},
    {Control::StatusBar1,
     "StatusBar1",
     ControlKind::kStatusBar,
     std::nullopt,
     {0, 313, 470, 19},
     std::nullopt,
     ""},
}};

namespace {

constexpr int kSidePanelWidth = 168;
constexpr int kStatusBarHeight = 19;
// The text box's inset in its panel: 2 at the sides and bottom, 15 at the top for the frame.
constexpr int kMemoLeft = 2;
constexpr int kMemoTop = 15;
constexpr int kMemoRightAndLeft = 4;
constexpr int kMemoTopAndBottom = 17;

bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::kGroupBox && kind != ControlKind::kLabel &&
         kind != ControlKind::kStatusBar;
}

// An empty parent matches the top-level rows. Group boxes are walked but not listed, which gives
// Edit1, ComboBox1, Button1, Button2, Memo1. Rows without a tab place are skipped along with
// anything inside them.
void AddInTabOrder(std::optional<Control> parent, std::vector<Control>& order) {
  std::vector<const ControlSpec*> children;
  for (const ControlSpec& spec : kControls) {
    if (spec.parent == parent && spec.tab) children.push_back(&spec);
  }
  std::sort(children.begin(), children.end(),
            [](const ControlSpec* a, const ControlSpec* b) { return *a->tab < *b->tab; });
  for (const ControlSpec* child : children) {
    if (TakesFocus(child->kind)) order.push_back(child->id);
    AddInTabOrder(child->id, order);
  }
}

Rect ScaledRect(const Rect& rect, int dpi) {
  return {Scaled(rect.left, dpi), Scaled(rect.top, dpi), Scaled(rect.width, dpi),
          Scaled(rect.height, dpi)};
}

}  // namespace

int Scaled(int length, int dpi) {
  // Rounds half away from zero, as Windows' MulDiv does.
  const long long product = static_cast<long long>(length) * dpi;
  // Division truncates toward zero, so half the divisor is added away from zero first: 2 at 120
  // dpi is 240, then 288 / 96 = 3, and -2 gives -3.
  return static_cast<int>(product >= 0 ? (product + 48) / 96 : (product - 48) / 96);
}

// The search result is dereferenced unchecked, so a control without a row is undefined behaviour.
const ControlSpec& SpecOf(Control id) {
  return *std::find_if(kControls.begin(), kControls.end(),
                       [id](const ControlSpec& spec) { return spec.id == id; });
}

std::vector<Control> FocusOrder() {
  std::vector<Control> order;
  AddInTabOrder(std::nullopt, order);
  return order;
}

FormLayout LayoutFor(Size client, int dpi) {
  const int side = Scaled(kSidePanelWidth, dpi);
  const int status = Scaled(kStatusBarHeight, dpi);
  const int above_status = std::max(0, client.height - status);
  const int left_width = std::max(0, client.width - side);
  FormLayout layout;
  layout.status_bar1 = {0, above_status, client.width, status};
  // The left panel's width is what remains after this one, so the two meet without a rounding gap.
  // In a client narrower than the side panel, left goes negative: 100 wide at 96 dpi gives -68.
  layout.group_box1 = {client.width - side, 0, side, above_status};
  layout.group_box2 = {0, 0, left_width, above_status};
  layout.memo1 = {Scaled(kMemoLeft, dpi), Scaled(kMemoTop, dpi),
                  std::max(0, left_width - Scaled(kMemoRightAndLeft, dpi)),
                  std::max(0, above_status - Scaled(kMemoTopAndBottom, dpi))};
  return layout;
}

Rect PlaceOf(Control id, Size client, int dpi) {
  const FormLayout layout = LayoutFor(client, dpi);
  switch (id) {
    case Control::GroupBox1:
      return layout.group_box1;
    case Control::GroupBox2:
      return layout.group_box2;
    case Control::Memo1:
      return layout.memo1;
    case Control::StatusBar1:
      return layout.status_bar1;
    default:
      // Everything inside the side panel keeps its place relative to the panel's corner.
      return ScaledRect(SpecOf(id).rect, dpi);
  }
}

// Only the position changes, not the size. Edit1 at the starting size and 96 dpi: (76, 30) plus
// GroupBox3's (13, 29) plus GroupBox1's (302, 0) is (391, 59).
Rect PlaceInWindow(Control id, Size client, int dpi) {
  Rect place = PlaceOf(id, client, dpi);
  for (std::optional<Control> parent = SpecOf(id).parent; parent; parent = SpecOf(*parent).parent) {
    const Rect outer = PlaceOf(*parent, client, dpi);
    place.left += outer.left;
    place.top += outer.top;
  }
  return place;
}

}  // namespace kestrava
