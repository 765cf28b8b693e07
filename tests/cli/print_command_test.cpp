/*
 * Drives the kestrava-print command from its arguments to its exit status and checks what reaches
 * the port, standard output and standard error. Most tests call RunPrintCommand in this process
 * through the fixture's Run, which feeds a string as standard input and captures both streams; the
 * port is then usually an ordinary file in a temporary folder, read back as bytes.
 * PrintCommandSeams replaces what a test must control: opening a port, asking its status, listing
 * ports, drawing a preview, the identity of standard input and the help width. A few tests start
 * the built program instead, because redirected input and pipes need real descriptors. Throughout,
 * 0 is success, 1 a pass that could not print or a port that is not ready, and 2 a wrong argument
 * or unusable input.
 */
#include "cli/print_command.h"

#include <gtest/gtest.h>

#include "support/row_name.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <streambuf>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/program.h"
#endif

#include "cli/options.h"
#include "support/recording.h"

#ifndef _WIN32
#include "support/chinese_messages.h"
#endif

namespace kestrava {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::ReadFile;
using testing::TempDir;

// One in-process run of the tool, with its streams captured.
class PrintCommandTest : public ::testing::Test {
 protected:
  // Both streams are emptied before the command starts, so a test may call Run several times and
  // each check sees just the latest run. Files in dir_ are not reset between calls. With the
  // default seams nothing is replaced, and the command opens the port it is given.
  int Run(std::vector<std::string> args, std::string_view input = "",
          const PrintCommandSeams& seams = {}) {
    std::istringstream in{std::string(input)};
    out_.str("");
    err_.str("");
    return RunPrintCommand(args, in, out_, err_, seams);
  }

  // Names the port file without creating it, so its absence after a run shows that the port was
  // not opened.
  std::string Port() const { return (dir_ / "out.prn").string(); }
  // The bytes are compared as hex text so that a failed check shows readable codes instead of
  // control characters.
  std::string Printed() const { return Hex(ReadFile(dir_ / "out.prn")); }

  TempDir dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(PrintCommandTest, PrintsAFileAndSaysNothing) {
  testing::WriteFile(dir_ / "receipt.txt", "里程:3Km\n合计: 12.5元\n");
  EXPECT_EQ(Run({"--port", Port(), (dir_ / "receipt.txt").string()}), 0);
  // The stream opens with 1B 31 and the spacing byte, 02 when no spacing is given, and each text
  // line ends in 0D. The Chinese characters go out as their code page 936 bytes, so 里程 is C0 EF B3
  // CC. The tokens in angle brackets stand for characters that are sent as longer sequences than
  // their own code.
  EXPECT_EQ(Printed(), Hex(Bytes("1B 31 02 C0 EF B3 CC <:> <3> <km> 0D "
                                 "BA CF BC C6 <:> 20 <1> <2> <.> <5> <元> 0D")));
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "");
}

// The first string of a row initialises the NamedRow base and the rest follow in field order, so a
// new field must go at the end or every row has to change.
struct InputCase : testing::NamedRow<InputCase> {
  std::vector<std::string> options;
  std::string input;
  // The expected stream in the notation that Bytes reads: hex pairs and bracketed characters.
  const char* sent;
};

// WithParamInterface is added beside the fixture because PrintCommandTest already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class PrintCommandInputTest : public PrintCommandTest,
                              public ::testing::WithParamInterface<InputCase> {};

TEST_P(PrintCommandInputTest, ReadsStandardInputAsTold) {
  std::vector<std::string> args = GetParam().options;
  // The port is given in the joined --port=NAME form here, while other tests pass the name as a
  // separate argument, so both spellings are exercised. It is added at run time because the
  // temporary folder does not exist when the table is built.
  args.push_back("--port=" + Port());
  EXPECT_EQ(Run(args, GetParam().input), 0) << err_.str();
  EXPECT_EQ(Printed(), Hex(Bytes(GetParam().sent)));
}

// Spacing is one byte of the stream: $1A is read as hex and sent as 1A, and -1 is sent as FF, its
// low eight bits. A last line without a break still gets its 0D, so "a\nb" prints the same as
// "a\r\nb\r\n". The GBK row must give the same bytes as the UTF-8 one. The byte order mark is a
// literal of its own because a hex escape takes in every hex digit after it, and the letter a is
// one.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PrintCommandInputTest,
    ::testing::Values(
        InputCase{"Utf8ByDefault", {}, "12.5元\n", "1B 31 02 <1> <2> <.> <5> <元> 0D"},
        InputCase{"DashIsStandardInput", {"-"}, "a\n", "1B 31 02 61 0D"},
        InputCase{"CrLfLikeLf", {}, "a\r\nb\r\n", "1B 31 02 61 0D 62 0D"},
        InputCase{"NoFinalBreak", {}, "a\nb", "1B 31 02 61 0D 62 0D"},
        InputCase{"ByteOrderMarkDropped",
                  {},
                  "\xEF\xBB\xBF"
                  "a\n",
                  "1B 31 02 61 0D"},
        InputCase{"GbkTakenAsItIs",
                  {"--encoding", "gbk"},
                  "12.5\xD4\xAA\n",
                  "1B 31 02 <1> <2> <.> <5> <元> 0D"},
        InputCase{"Spacing", {"--spacing", "$1A"}, "a", "1B 31 1A 61 0D"},
        InputCase{"NegativeSpacing", {"--spacing", "-1"}, "a", "1B 31 FF 61 0D"},
        InputCase{"EuroConverted", {}, "€\n", "1B 31 02 80 0D"}),
    testing::RowName());

// 笑 has the form D0 A6, while the emoji becomes a single 3F in its place. The loss is a warning
// and not an error: the status stays 0, and the warning counts lines from 1.
TEST_F(PrintCommandTest, PrintsWhatCodePage936CannotHoldAsAQuestionMarkWithAWarning) {
  EXPECT_EQ(Run({"--port", Port()}, "ok\n笑😀\n"), 0);
  EXPECT_EQ(Printed(), Hex(Bytes("1B 31 02 6F 6B 0D D0 A6 3F 0D")));
  EXPECT_EQ(err_.str(),
            "kestrava-print: warning: line 2: U+1F600 '😀' has no code page 936 form and prints "
            "as ?\n");
}

TEST_F(PrintCommandTest, WarnsThatALongLineIsCut) {
  // 1366 characters of 元 are 4098 bytes of UTF-8 but 2732 of code page 936: not cut.
  std::string utf8;
  for (int i = 0; i < 1366; ++i) utf8 += "元";
  // The second line is one byte over the limit, the smallest input that must be cut. The first
  // line would be cut too if the limit were measured on the UTF-8 text, and the exact match of the
  // messages below would then fail.
  EXPECT_EQ(Run({"--port", Port()}, utf8 + "\n" + std::string(4097, 'a') + "\n"), 0);
  EXPECT_EQ(err_.str(),
            "kestrava-print: warning: line 2 is longer than 4096 bytes; only its first 4096 are "
            "printed\n");
  // The total is 17761 bytes: 3 to start, 13660 for the first line at ten sent bytes for each 元,
  // 4096 for the cut line, and one 0D after each of the two lines.
  EXPECT_EQ(ReadFile(dir_ / "out.prn").size(), 3 + 1366 * 10 + 1 + 4096 + 1);
}

TEST_F(PrintCommandTest, RefusesInvalidUtf8AndSuggestsGbk) {
  // 里程:3Km in code page 936.
  EXPECT_EQ(Run({"--port", Port()}, "ok\n\xC0\xEF\xB3\xCC:3Km\n"), 2);
  EXPECT_EQ(err_.str(),
            "kestrava-print: line 2 is not valid UTF-8 (byte 1); if the text is GBK, use "
            "--encoding gbk\n");
  // ReadFile gives this text for a file that does not exist, so the refused run has not even
  // created the port file.
  EXPECT_EQ(ReadFile(dir_ / "out.prn"), "<missing>");
}

struct StatusCase : testing::NamedRow<StatusCase> {
  // The words OUT and DIR are placeholders, because the table is built before any test has its
  // temporary folder. The test body replaces them when they are a whole argument; inside
  // --port=OUT the word would stay as it is.
  std::vector<std::string> args;
  std::string input;
  int status;
  // The full text of standard error, compared exactly, so an additional warning fails the row as
  // well.
  const char* message;
};

class PrintCommandStatusTest : public PrintCommandTest,
                               public ::testing::WithParamInterface<StatusCase> {};

TEST_P(PrintCommandStatusTest, ExitsWithItsStatusAndMessage) {
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {
    if (arg == "OUT") arg = Port();
    if (arg == "DIR") arg = dir_.path().string();
  }
  // A build with the preview, so that its options are there to be refused.
  PrintCommandSeams seams;
  seams.write_preview = [](std::string_view, const std::string&, int, std::vector<std::string>&) {
    return Result<void>();
  };
  EXPECT_EQ(Run(args, GetParam().input, seams), GetParam().status);
  EXPECT_EQ(err_.str(), GetParam().message);
  // Messages belong on standard error alone; a script that reads standard output must not find
  // them there.
  EXPECT_EQ(out_.str(), "");
}

// Status 1 goes with the notices that begin 温馨提示, and status 2 with wrong arguments and unreadable
// files. The hint to try --help follows mistakes in the command line itself, but not a spacing
// that is no number or a file that cannot be read. An empty value must be handled alike as a
// separate argument and after an equals sign, hence the paired rows for --port and --preview.
// Width is bounded at 16 and 4096, so 8 is refused, and 3.5 is refused for not being whole. The
// blank in '7 ' is not trimmed away.
INSTANTIATE_TEST_SUITE_P(
    Statuses, PrintCommandStatusTest,
    ::testing::Values(
        StatusCase{"NoLines", {"--port", "OUT"}, "", 1, "温馨提示: 请输入打印内容.\n"},
        StatusCase{"PortNotOpened",
                   {"--port", ""},
                   "a",
                   1,
                   "温馨提示: 打印机端口连接错误.\nkestrava-print: no port name\n"},
        StatusCase{"EmptyPortWithEquals",
                   {"--port="},
                   "a",
                   1,
                   "温馨提示: 打印机端口连接错误.\nkestrava-print: no port name\n"},
        StatusCase{"SpacingNoNumber",
                   {"--port", "OUT", "--spacing", "7 "},
                   "a",
                   2,
                   "kestrava-print: '7 ' is not a valid integer value\n"},
        StatusCase{"UnknownOption",
                   {"--colour", "red"},
                   "a",
                   2,
                   "kestrava-print: unknown option --colour\nTry 'kestrava-print --help'.\n"},
        StatusCase{"UnknownOptionWithoutValue",
                   {"--bogus"},
                   "a",
                   2,
                   "kestrava-print: unknown option --bogus\nTry 'kestrava-print --help'.\n"},
        StatusCase{"MissingValue",
                   {"--port"},
                   "a",
                   2,
                   "kestrava-print: --port: no NAME given\nTry 'kestrava-print --help'.\n"},
        StatusCase{"GivenTwice",
                   {"--port", "a", "--port", "b"},
                   "a",
                   2,
                   "kestrava-print: --port is given 2 times; it takes one value\n"
                   "Try 'kestrava-print --help'.\n"},
        StatusCase{"WidthOutOfRange",
                   {"--width", "8"},
                   "a",
                   2,
                   "kestrava-print: --width: 8 is not a whole number from 16 to 4096\n"
                   "Try 'kestrava-print --help'.\n"},
        StatusCase{"WidthNotWhole",
                   {"--width", "3.5"},
                   "a",
                   2,
                   "kestrava-print: --width: 3.5 is not a whole number from 16 to 4096\n"
                   "Try 'kestrava-print --help'.\n"},
        StatusCase{"UnknownEncoding",
                   {"--encoding", "latin1"},
                   "a",
                   2,
                   "kestrava-print: --encoding: latin1 is none of utf-8, utf8, UTF-8, gbk, GBK, "
                   "cp936\n"
                   "Try 'kestrava-print --help'.\n"},
        StatusCase{"TwoFiles",
                   {"a.txt", "b.txt"},
                   "",
                   2,
                   "kestrava-print: unexpected argument 'b.txt'\nTry 'kestrava-print --help'.\n"},
        StatusCase{"MissingFile",
                   {"--port", "OUT", "/no/such/file.txt"},
                   "",
                   2,
                   "kestrava-print: cannot read /no/such/file.txt: No such file or directory\n"},
        StatusCase{"QueueWithAnEmptyServer",
                   {"--port", "printer:q@"},
                   "a",
                   2,
                   "kestrava-print: --port: printer:q@: no print server is named after the @\n"
                   "Try 'kestrava-print --help'.\n"},
        StatusCase{"EmptyPreviewName",
                   {"--port", "OUT", "--preview", ""},
                   "a",
                   2,
                   "kestrava-print: --preview: the picture needs a name\n"
                   "Try 'kestrava-print --help'.\n"},
        StatusCase{"EmptyPreviewNameWithEquals",
                   {"--port", "OUT", "--preview="},
                   "a",
                   2,
                   "kestrava-print: --preview: the picture needs a name\n"
                   "Try 'kestrava-print --help'.\n"}),
    testing::RowName());

TEST_F(PrintCommandTest, SaysWhichPortFailedToOpenAndWhy) {
  // The parent folder does not exist, so the system cannot create the file and the open fails.
  const std::string port = (dir_ / "no" / "such.prn").string();
  EXPECT_EQ(Run({"--port", port}, "a"), 1);
  const std::string first_line = "温馨提示: 打印机端口连接错误.\n";
  const std::string second_start = "kestrava-print: " + port + ": ";
  // This stops the test on failure because the length check below has a meaning only when both
  // prefixes are there. The added 1 in that check is the closing line break, so at least one
  // character of reason must remain.
  ASSERT_TRUE(err_.str().starts_with(first_line + second_start)) << err_.str();
  // The rest is the system's own reason, in its own words.
  EXPECT_GT(err_.str().size(), first_line.size() + second_start.size() + 1);
  EXPECT_TRUE(err_.str().ends_with("\n"));
}

TEST_F(PrintCommandTest, AFailedWriteIsANoticeWithStatusOne) {
  // The log is shared with the recording port, so it can still be examined after the command has
  // finished with the port.
  auto log = std::make_shared<testing::TargetLog>();
  // Failures start with the very first hand-over, counted from 0.
  log->fail_from = 0;
  PrintCommandSeams seams;
  seams.open_port = [&log](std::string_view) { return testing::OpenRecording(log, true); };
  EXPECT_EQ(Run({}, "a\nb\n", seams), 1);
  EXPECT_EQ(err_.str(),
            "温馨提示: 打印机端口写入错误.\nkestrava-print: test: No space left on device\n");
  // A single recorded hand-over shows that the pass neither repeats the failed write nor goes on
  // to send more.
  EXPECT_EQ(log->hand_overs.size(), 1u);
}

// A folder can exist and still not be readable as text, so it gets the same status and message
// form as a missing file, with the system's own reason at the end.
TEST_F(PrintCommandTest, RefusesAFolderAsInput) {
  EXPECT_EQ(Run({"--port", Port(), dir_.path().string()}), 2);
  EXPECT_EQ(err_.str(),
            "kestrava-print: cannot read " + dir_.path().string() + ": Is a directory\n");
}

TEST_F(PrintCommandTest, WarnsThatANulByteEndsItsLine) {
  EXPECT_EQ(Run({"--port", Port()}, std::string("ab\0cd\nef\n", 9)), 0);
  EXPECT_EQ(Printed(), Hex(Bytes("1B 31 02 61 62 0D 65 66 0D")));
  EXPECT_EQ(err_.str(),
            "kestrava-print: warning: line 1 holds a NUL byte; only the bytes before it are "
            "printed\n");
}

TEST_F(PrintCommandTest, HelpExplainsOptionsAndStatusesOnStandardOutput) {
  for (const char* help : {"-h", "--help"}) {
    SCOPED_TRACE(help);
    EXPECT_EQ(Run({help}), 0);
    for (const char* part : {"--port NAME", "--spacing TEXT", "--encoding", "--version", "LPT1",
                             "Exit status", "CAPTION: TEXT"}) {
      // Looking for fragments instead of the whole text leaves the wording of the help free to
      // change while these names must stay in it.
      EXPECT_NE(out_.str().find(part), std::string::npos) << part;
    }
    EXPECT_EQ(err_.str(), "");
  }
}

// A build without the preview (the Windows one) offers only what it can do, and names the
// positional once.
TEST_F(PrintCommandTest, HelpOffersOnlyWhatTheBuildCanDo) {
  // With no write_preview in the seams the command counts as a build without a preview. The second
  // half of the test sets one, and the same --help call must then offer --preview and --width.
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(out_.str().find("--preview"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find("--width"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find("FILE FILE"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("\n  FILE "), std::string::npos) << out_.str();
  PrintCommandSeams with_preview;
  with_preview.write_preview = [](std::string_view, const std::string&, int,
                                  std::vector<std::string>&) { return Result<void>(); };
  EXPECT_EQ(Run({"--help"}, "", with_preview), 0);
  EXPECT_NE(out_.str().find("--preview OUT.png"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("--width DOTS"), std::string::npos) << out_.str();
  // The line break and its five-space indent are part of the expected text, so this also pins
  // where the default width wraps the exit statuses.
  EXPECT_NE(out_.str().find("or the\n     preview cannot be written"), std::string::npos)
      << out_.str();
}

// The help is wrapped to the width of the terminal it goes to: never a word broken by the
// terminal's own wrap, whatever the width, and a build without a preview never offers one.
TEST_F(PrintCommandTest, HelpFitsTheTerminalItIsWrittenFor) {
  // A narrow, an ordinary and a wide terminal, so a wrap fixed at one width fails for at least one
  // of them.
  for (const std::size_t width : {std::size_t{50}, std::size_t{80}, std::size_t{120}}) {
    SCOPED_TRACE(width);
    PrintCommandSeams seams;
    seams.help_width = width;
    EXPECT_EQ(Run({"--help"}, "", seams), 0);
    std::istringstream lines(out_.str());
    std::size_t widest = 0;
    for (std::string line; std::getline(lines, line);) widest = std::max(widest, ColumnsOf(line));
    EXPECT_LE(widest, width) << out_.str();
    // The widest line must also come close to the limit: for a width of 80 it has to measure from
    // 69 to 80 columns. Without this lower bound, help wrapped far too early would pass. The
    // subtraction is unsigned and would wrap around for a width below 12.
    EXPECT_GT(widest, width - 12) << out_.str();
    EXPECT_EQ(out_.str().find("preview"), std::string::npos) << out_.str();
  }
}

#ifndef _WIN32
// Under a Chinese locale everything the tool says is Chinese but the notices, which are the same
// in every language, and the spacing's own error, which the window shows too.
TEST_F(PrintCommandTest, SpeaksChineseUnderAChineseLocale) {
  // The object lives until the end of the test, so every run below happens while it is in place.
  testing::ChineseMessages chinese;
  KESTRAVA_NEEDS_CHINESE(chinese);
  PrintCommandSeams with_preview;
  with_preview.write_preview = [](std::string_view, const std::string&, int,
                                  std::vector<std::string>&) { return Result<void>(); };
  EXPECT_EQ(Run({"--help"}, "", with_preview), 0);
  for (const char* part : {"用法: kestrava-print [选项] [FILE]", "位置参数:", "选项:",
                           "  -h,--help         显示本帮助并退出", "--port NAME       要打印的端口",
                           "（默认 384，即 58 毫米纸卷）", "退出状态:", "\"CAPTION: TEXT\""}) {
    EXPECT_NE(out_.str().find(part), std::string::npos) << part << "\n" << out_.str();
  }
  std::istringstream help(out_.str());
  // No help width is set in the seams, and the default must hold for Chinese text too: no line is
  // wider than 80 columns.
  for (std::string line; std::getline(help, line);) EXPECT_LE(ColumnsOf(line), 80u) << line;

  const std::string port = (dir_ / "no" / "such.prn").string();
  EXPECT_EQ(Run({"--port", port}, "a"), 1);
  EXPECT_EQ(err_.str(),
            "温馨提示: 打印机端口连接错误.\nkestrava-print: " + port + ": 没有那个文件或目录\n");
  // No port is named and there is no text; the answer is the notice about missing text, not one
  // about a port.
  EXPECT_EQ(Run({}, ""), 1);
  EXPECT_EQ(err_.str(), "温馨提示: 请输入打印内容.\n");
  EXPECT_EQ(Run({"--port", Port(), "--spacing", "x"}, "a"), 2);
  EXPECT_EQ(err_.str(), "kestrava-print: 'x' is not a valid integer value\n");
  EXPECT_EQ(Run({"--port"}, "a"), 2);
  EXPECT_EQ(err_.str(),
            "kestrava-print: --port: 没有给出 NAME\n请试试 'kestrava-print --help'。\n");
  // The preview seam is needed here because --width belongs to the preview and is offered together
  // with it.
  EXPECT_EQ(Run({"--width", "8"}, "a", with_preview), 2);
  EXPECT_EQ(err_.str(),
            "kestrava-print: --width: 8 不是 16 到 4096 之间的整数\n"
            "请试试 'kestrava-print --help'。\n");
  EXPECT_EQ(Run({"--port", Port()}, "a😀b\n"), 0);
  EXPECT_EQ(err_.str(),
            "kestrava-print: 警告: 第 1 行: U+1F600 '😀' 在代码页 936 中没有对应字符，"
            "打印为 ?\n");
}
#endif

TEST_F(PrintCommandTest, SaysItsVersion) {
  EXPECT_EQ(Run({"--version"}), 0);
  // The pieces are joined at compile time, so KESTRAVA_VERSION has to be a string literal.
  EXPECT_EQ(out_.str(), "kestrava-print " KESTRAVA_VERSION "\n");
  EXPECT_EQ(err_.str(), "");
}

// Printing into the file being read would empty it before a byte of it was read.
class NeverDestroysItsInputTest : public PrintCommandTest {
 protected:
  // The receipt is written anew for each test, so each starts from the same known content.
  void SetUp() override { testing::WriteFile(dir_ / "receipt.txt", kReceipt); }
  std::string Receipt() const { return (dir_ / "receipt.txt").string(); }
  // Call this straight after Run, since it reads the streams of the latest run. The port must be
  // passed as the user spelled it, because the message repeats that spelling. The file is checked
  // as well as the message: a refusal that came after the port was opened could already have
  // emptied it.
  void ExpectRefusedAndKept(const std::string& port, const std::string& input_name) {
    EXPECT_EQ(err_.str(), "kestrava-print: the port " + port + " is the input " + input_name +
                              " itself; printing into it would destroy it\n");
    EXPECT_EQ(ReadFile(dir_ / "receipt.txt"), kReceipt);
  }
  static constexpr std::string_view kReceipt = "合计: 12.5元\n";
};

TEST_F(NeverDestroysItsInputTest, WhenThePortNamesTheInputFile) {
  // The added dot gives a different path for the same file, so a comparison of the two names as
  // text would miss the match.
  const std::string other_spelling = (dir_ / "." / "receipt.txt").string();
  EXPECT_EQ(Run({"--port", other_spelling, Receipt()}), 2);
  ExpectRefusedAndKept(other_spelling, Receipt());
}

#ifdef _WIN32
TEST_F(NeverDestroysItsInputTest, WhenThePortSpellsTheInputFileInAnotherCase) {
  // File names on Windows normally ignore case, so the upper-case path opens the same receipt.
  const std::string upper = (dir_ / "RECEIPT.TXT").string();
  EXPECT_EQ(Run({"--port", upper, Receipt()}), 2);
  ExpectRefusedAndKept(upper, Receipt());
}
#else
TEST_F(NeverDestroysItsInputTest, WhenThePortIsALinkToTheInputFile) {
  // Opening a link for writing acts on the file it points to, so printing to the link would
  // overwrite the receipt.
  std::filesystem::create_symlink(dir_ / "receipt.txt", dir_ / "link.prn");
  EXPECT_EQ(Run({"--port", (dir_ / "link.prn").string(), Receipt()}), 2);
  ExpectRefusedAndKept((dir_ / "link.prn").string(), Receipt());
}
#endif

#ifndef _WIN32
// The same file reached through one of this process's descriptors, under every name the system
// gives one.
TEST_F(NeverDestroysItsInputTest, WhenThePortReachesTheInputThroughADescriptor) {
  // The command runs in this process, so it sees this descriptor under the same number. It has to
  // stay open until both names have been tried.
  const int fd = ::open(Receipt().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const std::string folder : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string port = folder + std::to_string(fd);
    SCOPED_TRACE(port);
    EXPECT_EQ(Run({"--port", port, Receipt()}), 2);
    ExpectRefusedAndKept(port, Receipt());
  }
  ::close(fd);
}

// The program itself with its standard input redirected from the receipt, under every name of
// standard input.
TEST_F(NeverDestroysItsInputTest, TheProgramRefusesEverySpellingOfItsStandardInput) {
  for (const std::string port : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    SCOPED_TRACE(port);
    // The second argument is the file that becomes the program's standard input; nothing on the
    // command line names the receipt.
    testing::RunningProgram program({KESTRAVA_PRINT_PROGRAM, "--port", port}, Receipt());
    const int status = program.Wait();
    // The exit code can be read from the status only if the program ended by itself, so a death by
    // signal has to stop the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(program.Err(), "kestrava-print: the port " + port +
                                 " is the input standard input itself; printing into it would "
                                 "destroy it\n");
    EXPECT_EQ(ReadFile(dir_ / "receipt.txt"), kReceipt);
  }
}

// A file is checked whole before the port is opened, named or as standard input, however late
// in it the byte that is not UTF-8 comes: the port is left as it was.
TEST_F(NeverDestroysItsInputTest, TheProgramChecksAFileWholeBeforeOpeningThePort) {
  // Each line is 17 bytes, so the loop stops at 11566 lines, or 196622 bytes. The bad byte comes
  // right after them, far enough in that a check of just the beginning would miss it.
  std::string text;
  while (text.size() < 3 * 65536) text += "合计: 28.75元\n";
  text += "\xFF late\n";
  testing::WriteFile(dir_ / "late.txt", text);
  const std::string port = (dir_ / "port.prn").string();
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named" : "standard input");
    // The old content is put back before each of the two runs, so the second is not judged by what
    // the first left.
    testing::WriteFile(port, "an earlier receipt");
    std::vector<std::string> args = {KESTRAVA_PRINT_PROGRAM, "--port", port};
    if (named) args.push_back((dir_ / "late.txt").string());
    testing::RunningProgram program(args, named ? std::string() : (dir_ / "late.txt").string());
    const int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // A fragment is enough here: the point is that the file was refused and that the port kept its
    // old content.
    EXPECT_NE(program.Err().find("is not valid UTF-8"), std::string::npos) << program.Err();
    EXPECT_EQ(ReadFile(port), "an earlier receipt");
  }
}

// A pipe is printed as it comes: a line that is not UTF-8 in a later block ends the pass there,
// the lines before it printed, and the tool says the receipt is incomplete.
TEST_F(PrintCommandTest, TheProgramEndsAPipeAtItsFirstBadLineAndSaysTheReceiptIsIncomplete) {
  const std::string input = (dir_ / "input").string();
  // A named pipe gives the test a writing end that it controls, while the program sees a plain
  // stream with no size and no way back.
  ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
  // The program must start first, because opening a pipe for writing waits until some process has
  // it open for reading.
  testing::RunningProgram program({KESTRAVA_PRINT_PROGRAM, "--port", Port()}, input);
  const int writer = ::open(input.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // More than the first block the pass checks before it opens the port.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += std::string(99, 'a') + "\n";
  text += "\xFF late\n";
  // The write blocks while the pipe is full and resumes as the program reads, so it returns the
  // whole count of 100007 bytes once everything is handed over.
  ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(writer);
  // The writing end is closed before this wait, so a program that read on past the bad line would
  // meet the end of its input instead of waiting for more.
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(program.Err(),
            "kestrava-print: line 1001 is not valid UTF-8 (byte 1); if the text is GBK, use "
            "--encoding gbk\n"
            "kestrava-print: the receipt is incomplete: only the lines before line 1001 were "
            "printed\n");
  // The complete good part must be there and nothing else: 3 bytes to start and 1000 lines of 99
  // letters with a 0D, 100003 bytes in all.
  std::string printed = "\x1B\x31\x02";
  for (int i = 0; i < 1000; ++i) printed += std::string(99, 'a') + "\r";
  EXPECT_EQ(ReadFile(Port()), printed);
}
#endif

TEST_F(NeverDestroysItsInputTest, WhenStandardInputReadsThePortFile) {
  PrintCommandSeams seams;
  // In-process input is a string stream with no file behind it, so the seam supplies the identity
  // that a redirected standard input would have. The check compares this identity with the port's
  // file.
  seams.standard_input = [this] { return PlainFileIdentity(Receipt()); };
  EXPECT_EQ(Run({"--port", Receipt()}, std::string(kReceipt), seams), 2);
  ExpectRefusedAndKept(Receipt(), "standard input");
}

TEST_F(NeverDestroysItsInputTest, WhenThePreviewIsTheInputFile) {
  PrintCommandSeams seams;
  seams.write_preview = [](std::string_view, const std::string&, int, std::vector<std::string>&) {
    return Result<void>();
  };
  EXPECT_EQ(Run({"--preview", Receipt(), Receipt()}, "", seams), 2);
  EXPECT_EQ(err_.str(), "kestrava-print: the preview " + Receipt() + " is the input " + Receipt() +
                            " itself; drawing into it would destroy it\n");
}

// The counterpart to the refusals: the check goes by which file it is, not by what it holds. The
// copy is an ordinary port and is printed over, while the receipt stays as it was.
TEST_F(NeverDestroysItsInputTest, ButPrintsAnotherFileWithTheSameContent) {
  testing::WriteFile(dir_ / "copy.txt", kReceipt);
  EXPECT_EQ(Run({"--port", (dir_ / "copy.txt").string(), Receipt()}), 0) << err_.str();
  EXPECT_EQ(ReadFile(dir_ / "receipt.txt"), kReceipt);
}

// --status and --list-ports ask; these take their answers from the test.
class AskAboutPortsTest : public PrintCommandTest {
 protected:
  // Builds seams that give fixed answers. The arguments are captured by value because the lambdas
  // run after this function has returned.
  PrintCommandSeams Answering(PortStatus status, std::vector<PortListing> ports = {},
                              std::string queue_problem = "") {
    PrintCommandSeams seams;
    seams.ask_status = [this, status](std::string_view name) {
      // Keeps each name that is asked about, so a test can check both which port was asked and
      // that none was.
      asked_.emplace_back(name);
      return status;
    };
    seams.list_ports = [ports, queue_problem] { return PortList{ports, queue_problem}; };
    // Asking must not open the port, so a call here fails the test at once. The return type is
    // written out because the body returns only a failure, which has to convert to OpenedPort.
    seams.open_port = [](std::string_view) -> OpenedPort {
      ADD_FAILURE() << "a question opened the port";
      return Fail("not to be opened");
    };
    return seams;
  }
  // Run does not clear this list; it grows over all runs of a test.
  std::vector<std::string> asked_;
};

TEST_F(AskAboutPortsTest, StatusPrintsOneTabbedLineAndExitsZeroOnlyWhenReady) {
  EXPECT_EQ(Run({"--status"}, "", Answering({PortState::kReady, "it is"})), 0);
  EXPECT_EQ(out_.str(), "LPT1\tready\tit is\n");
  // Checked between the two runs, while the list holds just the first name: LPT1 is what gets
  // asked when no port is given.
  EXPECT_EQ(asked_, std::vector<std::string>{"LPT1"});
  EXPECT_EQ(Run({"--status", "--port", "printer:q"}, "",
                Answering({PortState::kPaperOut, "the queue reports media-empty-error"})),
            1);
  EXPECT_EQ(out_.str(), "printer:q\tpaper-out\tthe queue reports media-empty-error\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(AskAboutPortsTest, ListPortsPrintsNameTabDescriptionAndSaysWhatItCouldNotAsk) {
  // Failing to reach the print server does not fail the listing: the ports that were found go to
  // standard output with status 0, and the problem goes to standard error, where it cannot be
  // mistaken for a port.
  EXPECT_EQ(Run({"--list-ports"}, "",
                Answering({}, {{"LPT1", "parallel port /dev/lp0"}, {"printer:q", "print queue"}},
                          "cannot reach the print server localhost:631")),
            0);
  EXPECT_EQ(out_.str(), "LPT1\tparallel port /dev/lp0\nprinter:q\tprint queue\n");
  EXPECT_EQ(err_.str(),
            "kestrava-print: no print queues listed: cannot reach the print server "
            "localhost:631\n");
}

// An empty list is still a successful answer, so the status is 0 and the explanation stays off
// standard output.
TEST_F(AskAboutPortsTest, ListPortsSaysSoWhenItFindsNothing) {
  EXPECT_EQ(Run({"--list-ports"}, "", Answering({})), 0);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "kestrava-print: no port found on this machine\n");
}

TEST_F(AskAboutPortsTest, RefusesArgumentsThatOnlyPrintingTakes) {
  // The first row spells out its type because the loop takes its element type from it; the others
  // are bare brace lists. --port appears with --list-ports, which takes no port, and without a
  // value after --status, which does take one.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--status", "receipt.txt"},
                                               {"--status", "--preview", "r.png"},
                                               {"--list-ports", "--spacing", "3"},
                                               {"--list-ports", "--port", "COM1"},
                                               {"--status", "--list-ports"},
                                               {"--status", "--port"}}) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(Run(args, "", Answering({PortState::kReady, ""})), 2);
    EXPECT_TRUE(err_.str().ends_with("Try 'kestrava-print --help'.\n")) << err_.str();
    EXPECT_EQ(out_.str(), "");
  }
  // The list covers every row at once: no port was asked before its arguments had been accepted.
  EXPECT_TRUE(asked_.empty());
}

// One reading of a port name for --status and a pass alike: a mistyped address or queue is a
// wrong argument for both.
TEST_F(AskAboutPortsTest, AMistypedNameIsAWrongArgumentForStatusAndPrintingAlike) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"printer:q@", "no print server is named after the @"},
      {"tcp://", "not a network printer's address (tcp://HOST[:PORT])"},
      {"tcp://127.0.0.1:lp", "not a network printer's address (tcp://HOST[:PORT])"}};
  for (const auto& [name, reason] : names) {
    for (const bool status : {true, false}) {
      SCOPED_TRACE(name + (status ? " --status" : " printing"));
      std::vector<std::string> args = {"--port", name};
      if (status) args.push_back("--status");
      // Printing gets a line of text so that it cannot end early with the notice about missing
      // text. The seams fail the test if either way opens a port.
      EXPECT_EQ(Run(args, "a\n", Answering({PortState::kReady, ""})), 2);
      EXPECT_EQ(err_.str(), "kestrava-print: --port: " + name + ": " + reason +
                                "\nTry 'kestrava-print --help'.\n");
      EXPECT_EQ(out_.str(), "");
    }
  }
  EXPECT_TRUE(asked_.empty());
}

// A script splits each line at its tabs: a tab or line break inside a field, from a spooler's
// message or a port's name, must not make a phantom port or field.
TEST_F(AskAboutPortsTest, EveryPortIsOneLineWithItsFields) {
  const std::string name = "odd\nname";
  EXPECT_EQ(Run({"--status", "--port", name}, "",
                Answering({PortState::kStopped, "jam\tin\nfeeder\r\x1B"})),
            1);
  // Each control character becomes one space and runs are not merged, so the return and the escape
  // at the end leave two spaces. The only tabs left are the two that separate the fields.
  EXPECT_EQ(out_.str(), "odd name\tstopped\tjam in feeder  \n");
  EXPECT_EQ(Run({"--list-ports"}, "",
                Answering({}, {{"printer:a\tb", "print queue, stopped: jam\nin"},
                               {"COM1", "serial port"}})),
            0);
  // Two ports give exactly two lines, although the first had a tab in its name and a break in its
  // description.
  EXPECT_EQ(out_.str(), "printer:a b\tprint queue, stopped: jam in\nCOM1\tserial port\n");
}

// An endless supply of receipt lines that counts how much of it was read.
class EndlessLines final : public std::streambuf {
 public:
  // Bytes offered to the reader so far, counted a whole line at a time as the buffer is refilled.
  std::size_t taken = 0;

 protected:
  // The stream calls this when its buffer is used up. The same 100-byte line is offered again each
  // time, so the supply takes no more memory however much is read.
  int_type underflow() override {
    // The supply does end eventually, so a command that reads everything first fails the checks
    // instead of hanging the test.
    if (taken >= kLimit) return traits_type::eof();
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    taken += line_.size();
    return traits_type::to_int_type(line_[0]);
  }

 private:
  static constexpr std::size_t kLimit = 64 * 1024 * 1024;
  std::string line_ = std::string(99, 'a') + "\n";
};

// A preview longer than a preview draws is refused as soon as its stream passes the bound, with
// the input and the bound named, rather than held whole first.
TEST_F(PrintCommandTest, APreviewTooLongIsRefusedOnceItPassesTheBound) {
  EndlessLines supply;
  // Run accepts only a string, so this test builds its own stream and calls the command directly.
  std::istream in(&supply);
  PrintCommandSeams seams;
  int drawn = 0;
  seams.write_preview = [&drawn](std::string_view, const std::string&, int,
                                 std::vector<std::string>&) {
    ++drawn;
    return Result<void>();
  };
  const std::string picture = (dir_ / "big.png").string();
  EXPECT_EQ(RunPrintCommand({"--preview", picture}, in, out_, err_, seams), 2);
  EXPECT_EQ(err_.str(),
            "kestrava-print: standard input: the receipt's printer stream is larger than 8 MiB, "
            "more than a preview draws\n");
  // The drawing function must not be called at all, not even with a shortened stream.
  EXPECT_EQ(drawn, 0);
  // Each input line gives 100 bytes of printer stream, so 8 MiB is passed after about 83900 lines,
  // or 8.4 million bytes read. The limit of 10 MiB leaves room for buffering but is far below the
  // 64 MiB that reading to the end would take.
  EXPECT_LT(supply.taken, std::size_t{10} * 1024 * 1024);
  EXPECT_FALSE(std::filesystem::exists(picture));
}

}  // namespace
}  // namespace kestrava
