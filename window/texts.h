#pragma once

#include <array>
#include <string_view>

#include "pass/error_box.h"
#include "print/defaults.h"

// Every text the window shows, in UTF-8, for both front-ends.
namespace kestrava::texts {

// The application title: the window's caption and the caption of every error box.
inline constexpr std::string_view kTitle = kProgramTitle;

inline constexpr std::string_view kPortLabel = "打印端口名";
inline constexpr std::string_view kSpacingLabel = "行间距(n点)";
inline constexpr std::string_view kDefaultPort = kDefaultPortName;
inline constexpr std::string_view kPrintButton = "开始打印";
inline constexpr std::string_view kExitButton = "退出系统";

// The spacing box's list, and the entry chosen at start.
inline constexpr std::array<std::string_view, 11> kSpacingEntries = {"0", "1", "2", "3", "4", "5",
                                                                     "6", "7", "8", "9", "10"};
inline constexpr std::size_t kDefaultSpacingEntry = 2;
static_assert(kSpacingEntries[kDefaultSpacingEntry] == kDefaultSpacingText);
inline constexpr int kSpacingEntriesShown = 8;

// The status bar: an empty first panel 50 wide, and the note that a comma prints a middle dot,
// with its 8 leading and 7 trailing blanks and a full-width colon.
inline constexpr int kStatusPanel1Width = 50;
inline constexpr std::string_view kStatusNote =
    "        本系统说明：用 ',' 代替中间 '.' 输入       ";

// The spacing box's refusal of a typed character.
inline constexpr std::string_view kIntegersOnly = "只能输入整数！";
inline constexpr std::string_view kIntegersOnlyCaption = "信息";

}  // namespace kestrava::texts
