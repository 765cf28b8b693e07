/*
 * Pins the form's geometry: where each control sits at the starting size, the order in which Tab
 * visits them, and how the four large areas follow the window's size and resolution. The expected
 * rectangles are written out as left, top, width and height, not computed, so a changed constant
 * in the layout shows up as a failure here.
 */
#include "window/form_layout.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "support/row_name.h"
#include "window/texts.h"

namespace kestrava {
namespace {

TEST(FormLayoutTest, ListsEveryControlWithItsPlaceAtStart) {
  struct Expected {
    Control id;
    Rect in_parent;
    Rect in_window;
  };
  // A place in the window is the place in the parent moved by the parent's own corner. Label1 lies
  // in GroupBox3, which starts at 315, 29 in the window, so {4, 33} becomes {319, 62}; Button1
  // lies in GroupBox1, so 302 + 50 gives 352.
  const std::vector<Expected> expected = {
      {Control::GroupBox1, {302, 0, 168, 313}, {302, 0, 168, 313}},
      {Control::GroupBox3, {13, 29, 140, 115}, {315, 29, 140, 115}},
      {Control::Label1, {4, 33, 77, 13}, {319, 62, 77, 13}},
      {Control::Label2, {6, 73, 75, 13}, {321, 102, 75, 13}},
      {Control::Edit1, {76, 30, 43, 21}, {391, 59, 43, 21}},
      {Control::ComboBox1, {77, 71, 42, 21}, {392, 100, 42, 21}},
      {Control::Button1, {50, 192, 75, 25}, {352, 192, 75, 25}},
      {Control::Button2, {50, 240, 75, 25}, {352, 240, 75, 25}},
      {Control::GroupBox2, {0, 0, 302, 313}, {0, 0, 302, 313}},
      {Control::Memo1, {2, 15, 298, 296}, {2, 15, 298, 296}},
      {Control::StatusBar1, {0, 313, 470, 19}, {0, 313, 470, 19}},
  };
  // Without this check, a control added to the table but not to the list above would go untested.
  ASSERT_EQ(kControls.size(), expected.size());
  for (const Expected& control : expected) {
    SCOPED_TRACE(std::string(SpecOf(control.id).name));
    EXPECT_EQ(PlaceOf(control.id, kClientSize), control.in_parent);
    EXPECT_EQ(PlaceInWindow(control.id, kClientSize), control.in_window);
  }
}

TEST(FormLayoutTest, TabsFromThePortBoxThroughTheButtonsToTheTextBox) {
  EXPECT_EQ(FocusOrder(),
            (std::vector<Control>{Control::Edit1, Control::ComboBox1, Control::Button1,
                                  Control::Button2, Control::Memo1}));
}

struct ResizeCase : testing::NamedRow<ResizeCase> {
  Size client;
  int dpi;
  FormLayout layout;
};

class LayoutForTest : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(LayoutForTest, KeepsTheSidePanelAtTheRightAndGivesTheTextBoxTheRest) {
  const FormLayout layout = LayoutFor(GetParam().client, GetParam().dpi);
  EXPECT_EQ(layout.group_box1, GetParam().layout.group_box1);
  EXPECT_EQ(layout.group_box2, GetParam().layout.group_box2);
  EXPECT_EQ(layout.memo1, GetParam().layout.memo1);
  EXPECT_EQ(layout.status_bar1, GetParam().layout.status_bar1);
}

// In "WiderAndTaller" the panel keeps its width of 168 and starts at 700 - 168 = 532; the status
// bar keeps its 19, which leaves 500 - 19 = 481 for the boxes. The text box is 4 narrower and 17
// lower than its group: 528 by 464.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LayoutForTest,
    ::testing::Values(
        ResizeCase{"AtStart",
                   {470, 332},
                   96,
                   {{302, 0, 168, 313}, {0, 0, 302, 313}, {2, 15, 298, 296}, {0, 313, 470, 19}}},
        ResizeCase{"WiderAndTaller",
                   {700, 500},
                   96,
                   {{532, 0, 168, 481}, {0, 0, 532, 481}, {2, 15, 528, 464}, {0, 481, 700, 19}}},
        ResizeCase{"Narrow",
                   {250, 332},
                   96,
                   {{82, 0, 168, 313}, {0, 0, 82, 313}, {2, 15, 78, 296}, {0, 313, 250, 19}}},
        // Narrower than the side panel: nothing gets a negative size.
        ResizeCase{"NarrowerThanThePanel",
                   {100, 10},
                   96,
                   {{-68, 0, 168, 0}, {0, 0, 0, 0}, {2, 15, 0, 0}, {0, 0, 100, 19}}},
        // At 144 dots per inch every length is half as long again, halves rounded up.
        ResizeCase{"At144Dpi",
                   {705, 498},
                   144,
                   {{453, 0, 252, 469}, {0, 0, 453, 469}, {3, 23, 447, 443}, {0, 469, 705, 29}}}),
    testing::RowName());

// Halves go away from zero, not always upwards: -11 at 144 is -16.5 and becomes -17.
TEST(ScaledTest, RoundsAsWindowsDoes) {
  EXPECT_EQ(Scaled(168, 96), 168);
  EXPECT_EQ(Scaled(19, 144), 29);  // 28.5 rounds up
  EXPECT_EQ(Scaled(11, 120), 14);  // 13.75
  EXPECT_EQ(Scaled(-11, 144), -17);
}

}  // namespace
}  // namespace kestrava
