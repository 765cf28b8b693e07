/*
 * Runs the preview command and the print command's --preview option on string streams, then checks
 * exit codes, messages and the PNG files left in a scratch folder. The fixture's Preview and Print
 * empty both output streams before each run, so an assertion sees the latest run alone. Print
 * draws through WritePreviewPng in this process, while two later tests put PreviewProgram in its
 * place to run the built program. The last test gives no seams and expects the option to be
 * refused.
 */
#include "cli/preview_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/preview_program.h"
#include "cli/print_command.h"
#include "preview/render.h"

#include <filesystem>
#include "support/recording.h"

namespace kestrava {
namespace {

using testing::Bytes;
using testing::ReadFile;
using testing::TempDir;

class PreviewCommandTest : public ::testing::Test {
 protected:
  int Preview(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    std::istringstream in;
    return RunPreviewCommand(args, in, out_, err_);
  }

  int Print(const std::vector<std::string>& args, const std::string& input) {
    std::istringstream in(input);
    out_.str("");
    err_.str("");
    PrintCommandSeams seams;
    // Without a writer here --preview is refused, as PrintCommandWithoutPreviewTest shows.
    seams.write_preview = WritePreviewPng;
    return RunPrintCommand(args, in, out_, err_, seams);
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  // Each test gets its own fixture and so its own folder, which lets several tests reuse names
  // such as pass.prn.
  TempDir dir_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(PreviewCommandTest, DumpsAStreamFile) {
  testing::WriteFile(dir_ / "pass.prn", Bytes("1B 31 02 61 0D"));
  EXPECT_EQ(Preview({Path("pass.prn"), "--dump"}), 0);
  EXPECT_EQ(out_.str(),
            "1B 31 02  line spacing 2 dots\n61  text a\n0D  end of line\n"
            "no unexpected element\n");
}

TEST_F(PreviewCommandTest, DrawsAStreamFileAndWarnsOfWhatItNeverSends) {
  testing::WriteFile(dir_ / "odd.prn", Bytes("1B 31 02 61 0A"));
  EXPECT_EQ(Preview({Path("odd.prn"), "--png", Path("odd.png"), "--width", "64"}), 0);
  EXPECT_EQ(out_.str(), "");
  // Bytes are counted from 0, so the LF, fifth in the stream, is byte 4. It is only a warning: the
  // exit code stays 0 and the picture is still drawn.
  EXPECT_EQ(err_.str(),
            "kestrava-preview: warning: byte 4: line feed (unexpected: the line is printed as at "
            "a CR)\n");
  RgbImage picture;
  ASSERT_TRUE(ReadPng(Path("odd.png"), picture));
  // For --width 64 this is 72 * 3 = 216 pixels, so the picture is wider than the number asked for.
  EXPECT_EQ(picture.width, (64 + 8) * 3);
}

TEST_F(PreviewCommandTest, RefusesToDrawOverItsOwnStream) {
  testing::WriteFile(dir_ / "pass.prn", Bytes("1B 31 02 61 0D"));
  // The link gives the stream a second name, so comparing the two names as text would not notice
  // that they reach one file.
  std::filesystem::create_symlink(dir_ / "pass.prn", dir_ / "same.png");
  EXPECT_EQ(Preview({Path("pass.prn"), "--png", Path("same.png")}), 2);
  EXPECT_EQ(err_.str(), "kestrava-preview: the picture " + Path("same.png") + " is the stream " +
                            Path("pass.prn") + " itself; drawing into it would destroy it\n");
  EXPECT_EQ(ReadFile(dir_ / "pass.prn"), Bytes("1B 31 02 61 0D"));
}

TEST_F(PreviewCommandTest, RefusesWrongArguments) {
  // In order: no stream, two names, a width without --png, --png without its value, an unknown
  // option, a stream that does not exist, and a folder.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"a", "b"},
                                               {"a", "--width", "8"},
                                               {"a", "--png"},
                                               {"a", "--colour"},
                                               {Path("missing.prn")},
                                               {dir_.path().string()}}) {
    // The first row is empty, so args[0] may be read only after the check.
    EXPECT_EQ(Preview(args), 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(err_.str(), "");
  }
}

TEST_F(PreviewCommandTest, PrintDrawsThePassInsteadOfOpeningThePort) {
  EXPECT_EQ(Print({"--port", Path("port.prn"), "--preview", Path("r.png")}, "合计: 12.5元\n"), 0)
      << err_.str();
  RgbImage picture;
  EXPECT_TRUE(ReadPng(Path("r.png"), picture));
  // Opening a port on a missing file creates it, so its absence shows that the port was never
  // opened.
  EXPECT_EQ(ReadFile(dir_ / "port.prn"), "<missing>");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(PreviewCommandTest, PrintKeepsEveryCheckOfAPassWhenPreviewing) {
  // Nothing to print ends with 1, while the bad option value below ends with 2; neither may leave
  // a picture behind.
  EXPECT_EQ(Print({"--preview", Path("empty.png")}, ""), 1);
  EXPECT_EQ(err_.str(), "温馨提示: 请输入打印内容.\n");
  EXPECT_EQ(Print({"--preview", Path("bad.png"), "--spacing", "x"}, "a"), 2);
  EXPECT_EQ(ReadFile(dir_ / "empty.png"), "<missing>");
  EXPECT_EQ(ReadFile(dir_ / "bad.png"), "<missing>");
}

TEST_F(PreviewCommandTest, PrintSaysSoWhenThePictureCannotBeWritten) {
  EXPECT_EQ(Print({"--preview", Path("no/such/folder/r.png")}, "a"), 2);
  EXPECT_EQ(err_.str(), "kestrava-print: cannot write " + Path("no/such/folder/r.png") + "\n");
}

TEST_F(PreviewCommandTest, AnswersHelpAndVersionOnStandardOutput) {
  for (const char* help : {"-h", "--help"}) {
    EXPECT_EQ(Preview({help}), 0);
    EXPECT_NE(out_.str().find("--png OUT.png"), std::string::npos) << out_.str();
    EXPECT_EQ(err_.str(), "");
  }
  EXPECT_EQ(Preview({"--version"}), 0);
  // The literals are joined by the preprocessor's output, so KESTRAVA_VERSION has to expand to a
  // string literal.
  EXPECT_EQ(out_.str(), "kestrava-preview " KESTRAVA_VERSION "\n");
}

// The real tool hands its preview to the kestrava-preview program; these run the built one.
TEST_F(PreviewCommandTest, PrintHasThePreviewProgramDrawThePass) {
  PrintCommandSeams seams;
  seams.write_preview = PreviewProgram(KESTRAVA_PREVIEW_PROGRAM);
  std::istringstream in("a\n");
  // Called directly because the fixture's Print always draws in this process.
  EXPECT_EQ(RunPrintCommand({"--preview", Path("r.png"), "--encoding", "gbk", "--width", "64"}, in,
                            out_, err_, seams),
            0)
      << err_.str();
  RgbImage drawn;
  ASSERT_TRUE(ReadPng(Path("r.png"), drawn));
  EXPECT_EQ(drawn.width, (64 + 8) * 3);
  // The same pass drawn in this process gives the same picture.
  std::vector<std::string> problems;
  // These are the bytes expected for the input "a\n": line spacing 2, the letter, and a CR where
  // the input had LF.
  ASSERT_TRUE(WritePreviewPng(Bytes("1B 31 02 61 0D"), Path("here.png"), 64, problems));
  RgbImage here;
  ASSERT_TRUE(ReadPng(Path("here.png"), here));
  // Compares the decoded pictures, not the bytes of the two PNG files.
  EXPECT_TRUE(drawn == here);
}

TEST_F(PreviewCommandTest, ThePreviewProgramPassesOnItsWarningsAndItsFailures) {
  const PreviewWriter program = PreviewProgram(KESTRAVA_PREVIEW_PROGRAM);
  std::vector<std::string> problems;
  EXPECT_TRUE(program(Bytes("1B 31 02 61 0A"), Path("lf.png"), 64, problems));
  // The same warning as the command prints, but without its "kestrava-preview: warning: " prefix.
  // A warning alone still counts as success.
  EXPECT_EQ(problems, std::vector<std::string>{
                          "byte 4: line feed (unexpected: the line is printed as at a CR)"});
  problems.clear();
  EXPECT_FALSE(program(Bytes("61 0D"), Path("no/such/folder/r.png"), 64, problems));
  // A program that cannot be started is reported as false, just like one that ran and could not
  // write its picture.
  EXPECT_FALSE(
      PreviewProgram(Path("no-such-program"))(Bytes("61 0D"), Path("x.png"), 64, problems));
}

TEST(PrintCommandWithoutPreviewTest, RefusesToPreview) {
  std::istringstream in("a");
  std::ostringstream out, err;
  // The seams argument is left out, so its default, which has no preview writer, is what gets
  // tested.
  EXPECT_EQ(RunPrintCommand({"--preview", "r.png"}, in, out, err), 2);
  EXPECT_EQ(err.str(),
            "kestrava-print: this build of kestrava-print has no preview\n"
            "Try 'kestrava-print --help'.\n");
}

}  // namespace
}  // namespace kestrava
