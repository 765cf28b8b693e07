/*
 * Runs the form's handlers against a fake window and checks what reaches the port and which boxes
 * are shown. The click tests give a file in a temporary folder as the port, so the printed bytes
 * can be read back, or the file found missing. Each box is logged as a Shown value, so that text,
 * caption and icon are compared together.
 */
#include "window/form.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "print/errors.h"
#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

struct Shown {
  std::string text;
  std::string caption;
  MessageIcon icon;
  bool operator==(const Shown&) const = default;
};

// A window with no toolkit: its controls are strings, its box a log.
class FakeForm final : public FormControls {
 public:
  // The views are copied into strings, since the text behind them may be gone by the time the test
  // compares.
  void ShowMessageBox(std::string_view text, std::string_view caption, MessageIcon icon) override {
    shown.push_back({std::string(text), std::string(caption), icon});
  }
  std::string SpacingText() const override { return spacing; }
  std::string PortName() const override { return port; }
  std::string MemoText() const override { return memo; }
  std::uint64_t MemoRevision() const override { return revision; }

  // With these values the text box is empty, so a test that sets nothing gets the notice about
  // missing content.
  std::string spacing = "2";
  std::string port;
  std::string memo;
  std::uint64_t revision = 0;
  std::vector<Shown> shown;
};

class Button1ClickTest : public ::testing::Test {
 protected:
  void SetUp() override { form_.port = (dir_ / "out.prn").string(); }
  testing::TempDir dir_;
  FakeForm form_;
};

// The spacing "$1A" is read as hexadecimal and follows 1B 31 as the byte 1A. The line break prints
// as 0D, and the last line gets its 0D although the text ends without a break.
TEST_F(Button1ClickTest, PrintsTheTextBoxWithTheWindowsValues) {
  form_.memo = "12.5元\nk";
  form_.spacing = "$1A";
  form::Button1Click(form_);
  EXPECT_EQ(testing::Hex(testing::ReadFile(dir_ / "out.prn")),
            testing::Hex(testing::Bytes("1B 31 1A <1> <2> <.> <5> <元> 0D 6B 0D")));
  EXPECT_TRUE(form_.shown.empty());
}

TEST_F(Button1ClickTest, ShowsTheNoticeWithoutAnIcon) {
  form::Button1Click(form_);
  EXPECT_EQ(form_.shown, (std::vector<Shown>{{"请输入打印内容.", "温馨提示", MessageIcon::kNone}}));
}

// The blank after the 7 is enough to refuse the number. The missing file shows that the spacing is
// checked before the port's file is created.
TEST_F(Button1ClickTest, ShowsASpacingThatIsNoNumberAsTheErrorBoxAndThrowsNothing) {
  form_.memo = "a";
  form_.spacing = "7 ";
  EXPECT_NO_THROW(form::Button1Click(form_));
  EXPECT_EQ(form_.shown, (std::vector<Shown>{{"'7 ' is not a valid integer value.",
                                              "Kestrava票据打印系统", MessageIcon::kError}}));
  EXPECT_EQ(testing::ReadFile(dir_ / "out.prn"), "<missing>");
}

struct KeyCase : testing::NamedRow<KeyCase> {
  std::u32string typed;
  bool takes;
};

class ComboBox1KeyPressTest : public ::testing::TestWithParam<KeyCase> {};

// What is typed at once is taken or refused as a whole: "12" passes, "1a" does not, and an empty
// string is refused too. A refusal shows exactly one box.
TEST_P(ComboBox1KeyPressTest, TakesDigitsAndBackspaceAndRefusesTheRestWithTheInformationBox) {
  FakeForm form;
  EXPECT_EQ(form::ComboBox1KeyPress(form, GetParam().typed), GetParam().takes);
  const std::vector<Shown> refusal = {{"只能输入整数！", "信息", MessageIcon::kNone}};
  EXPECT_EQ(form.shown, GetParam().takes ? std::vector<Shown>{} : refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ComboBox1KeyPressTest,
    ::testing::Values(KeyCase{"Digit", U"7", true}, KeyCase{"Backspace", U"\b", true},
                      KeyCase{"DigitsTogether", U"12", true}, KeyCase{"Letter", U"a", false},
                      KeyCase{"DigitThenLetter", U"1a", false},
                      KeyCase{"FullWidthDigit", U"７", false}, KeyCase{"Enter", U"\r", false},
                      KeyCase{"Nothing", U"", false}),
    testing::RowName());

// Four handlers run but three boxes are expected, as one that ends normally shows none. A full
// stop is added to the first message, while "out of paper!" keeps its own mark; a thrown int has
// no message and leaves the text empty.
TEST(RunHandlerTest, ShowsAnErrorThatLeavesAHandlerWithItsFullStopAndTheErrorIcon) {
  std::vector<Shown> shown;
  const ShowBox box = [&shown](std::string_view text, std::string_view caption, MessageIcon icon) {
    shown.push_back({std::string(text), std::string(caption), icon});
  };
  RunHandler(box, [] { throw EConvertError("'x' is not a valid integer value"); });
  RunHandler(box, [] { throw std::runtime_error("out of paper!"); });
  RunHandler(box, [] { throw 42; });
  RunHandler(box, [] {});
  EXPECT_EQ(shown,
            (std::vector<Shown>{
                {"'x' is not a valid integer value.", "Kestrava票据打印系统", MessageIcon::kError},
                {"out of paper!", "Kestrava票据打印系统", MessageIcon::kError},
                {"", "Kestrava票据打印系统", MessageIcon::kError}}));
}

}  // namespace
}  // namespace kestrava
