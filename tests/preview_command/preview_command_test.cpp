/*
 * Runs the preview both ways it is reached: through RunPreviewCommand or the built
 * kestrava-preview, and through the print command's --preview. Most tests call the commands in
 * this process with string streams and check status, messages and files in a fresh folder. Those
 * about standard input, user rights, a missing converter or signals start the built programs,
 * since such things belong to a whole process. Throughout, a refused or failed preview must end
 * with status 2 and leave existing files as they were; an empty receipt keeps its own status, 1.
 */
#include "preview_command/preview_command.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "cli/preview_program.h"
#include "cli/print_command.h"
#include "device/file_identity.h"
#include "render/render.h"

#include <filesystem>
#include "support/fixture.h"
#include "support/listener.h"
#include "support/program.h"
#include "support/recording.h"
#include "support/row_name.h"

namespace kestrava {
namespace {

using testing::Bytes;
using testing::ReadFile;
using testing::TempDir;

// The members are shared by both helpers, so a test that needs the output of one run must read it
// before it starts the next.
class PreviewCommandTest : public ::testing::Test {
 protected:
  // Clears the output first, so each call leaves only its own. Standard input is empty, and the
  // commands get their arguments without a program name.
  int Preview(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    std::istringstream in;
    return RunPreviewCommand(args, in, out_, err_);
  }

  // Runs the print command with the picture drawn in this process, so these tests do not depend on
  // the built preview program.
  int Print(const std::vector<std::string>& args, const std::string& input) {
    std::istringstream in(input);
    out_.str("");
    err_.str("");
    PrintCommandSeams seams;
    seams.write_preview = DrawInThisProcess();
    return RunPrintCommand(args, in, out_, err_, seams);
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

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

// A warning does not fail the preview: the status stays 0 and the picture is written. The LF is
// the fifth byte, so it is reported at offset 4.
TEST_F(PreviewCommandTest, DrawsAStreamFileAndWarnsOfWhatItNeverSends) {
  testing::WriteFile(dir_ / "odd.prn", Bytes("1B 31 02 61 0A"));
  EXPECT_EQ(Preview({Path("odd.prn"), "--png", Path("odd.png"), "--width", "64"}), 0);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(),
            "kestrava-preview: warning: byte 4: line feed (unexpected: the line is printed as at "
            "a CR)\n");
  RgbImage picture;
  ASSERT_TRUE(ReadPng(Path("odd.png"), picture));
  // --width counts printer dots, not pixels: 64 dots give a picture (64 + 8) * 3 = 216 pixels
  // wide.
  EXPECT_EQ(picture.width, (64 + 8) * 3);
}

TEST_F(PreviewCommandTest, RefusesToDrawOverItsOwnStream) {
  testing::WriteFile(dir_ / "pass.prn", Bytes("1B 31 02 61 0D"));
  // The link gives the stream a second name, so comparing the two paths as text would not find
  // that they are one file.
  std::filesystem::create_symlink(dir_ / "pass.prn", dir_ / "same.png");
  EXPECT_EQ(Preview({Path("pass.prn"), "--png", Path("same.png")}), 2);
  EXPECT_EQ(err_.str(), "kestrava-preview: the picture " + Path("same.png") + " is the stream " +
                            Path("pass.prn") + " itself; drawing into it would destroy it\n");
  EXPECT_EQ(ReadFile(dir_ / "pass.prn"), Bytes("1B 31 02 61 0D"));
}

TEST_F(PreviewCommandTest, RefusesWrongArguments) {
  // In order: no argument, two streams, a width without a picture, --png without its value, an
  // unknown option, a file that does not exist, and a folder in place of a file.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"a", "b"},
                                               {"a", "--width", "8"},
                                               {"a", "--png"},
                                               {"a", "--colour"},
                                               {Path("missing.prn")},
                                               {dir_.path().string()}}) {
    EXPECT_EQ(Preview(args), 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(err_.str(), "");
  }
}

TEST_F(PreviewCommandTest, SaysInItsOwnWordsWhatIsMissing) {
  EXPECT_EQ(Preview({}), 2);
  EXPECT_EQ(err_.str(), "kestrava-preview: STREAM is missing\nTry 'kestrava-preview --help'.\n");
}

TEST_F(PreviewCommandTest, PrintDrawsThePassInsteadOfOpeningThePort) {
  EXPECT_EQ(Print({"--port", Path("port.prn"), "--preview", Path("r.png")}, "合计: 12.5元\n"), 0)
      << err_.str();
  RgbImage picture;
  EXPECT_TRUE(ReadPng(Path("r.png"), picture));
  // ReadFile answers "<missing>" for a file that is not there, so this shows the port was never
  // created.
  EXPECT_EQ(ReadFile(dir_ / "port.prn"), "<missing>");
  EXPECT_EQ(err_.str(), "");
}

// The checks of an ordinary pass come before the drawing: an empty receipt still ends with 1 and a
// bad spacing with 2, and neither leaves a picture behind.
TEST_F(PreviewCommandTest, PrintKeepsEveryCheckOfAPassWhenPreviewing) {
  EXPECT_EQ(Print({"--preview", Path("empty.png")}, ""), 1);
  EXPECT_EQ(err_.str(), "温馨提示: 请输入打印内容.\n");
  EXPECT_EQ(Print({"--preview", Path("bad.png"), "--spacing", "x"}, "a"), 2);
  EXPECT_EQ(ReadFile(dir_ / "empty.png"), "<missing>");
  EXPECT_EQ(ReadFile(dir_ / "bad.png"), "<missing>");
}

TEST_F(PreviewCommandTest, PrintSaysSoWhenThePictureCannotBeWritten) {
  EXPECT_EQ(Print({"--preview", Path("no/such/folder/r.png")}, "a"), 2);
  EXPECT_EQ(err_.str(), "kestrava-print: cannot write " + Path("no/such/folder/r.png") +
                            ": No such file or directory\n");
}

TEST_F(PreviewCommandTest, AnswersHelpAndVersionOnStandardOutput) {
  for (const char* help : {"-h", "--help"}) {
    EXPECT_EQ(Preview({help}), 0);
    // Looks for a single option rather than the whole text, so the help can be reworded freely.
    EXPECT_NE(out_.str().find("--png OUT.png"), std::string::npos) << out_.str();
    EXPECT_EQ(err_.str(), "");
  }
  EXPECT_EQ(Preview({"--version"}), 0);
  EXPECT_EQ(out_.str(), "kestrava-preview " KESTRAVA_VERSION "\n");
}

// The real tool hands its preview to the kestrava-preview program; these run the built one.
TEST_F(PreviewCommandTest, PrintHasThePreviewProgramDrawThePass) {
  PrintCommandSeams seams;
  seams.write_preview = PreviewProgram(KESTRAVA_PREVIEW_PROGRAM);
  // With the default spacing of 2 this receipt becomes the stream 1B 31 02 61 0D, the same bytes
  // that are drawn directly below. That is why the two pictures can be compared for equality.
  std::istringstream in("a\n");
  EXPECT_EQ(RunPrintCommand({"--preview", Path("r.png"), "--encoding", "gbk", "--width", "64"}, in,
                            out_, err_, seams),
            0)
      << err_.str();
  RgbImage drawn;
  ASSERT_TRUE(ReadPng(Path("r.png"), drawn));
  EXPECT_EQ(drawn.width, (64 + 8) * 3);
  // The same pass drawn in this process gives the same picture.
  std::vector<std::string> problems;
  ASSERT_TRUE(WritePreviewPng(Bytes("1B 31 02 61 0D"), Path("here.png"), 64, problems));
  RgbImage here;
  ASSERT_TRUE(ReadPng(Path("here.png"), here));
  EXPECT_TRUE(drawn == here);
}

// Returns what a preview said went wrong; empty once it drew.
std::string Said(const Result<void>& drawn) { return drawn ? std::string() : drawn.error().reason; }

// The program is a separate process, so its warnings and its reason for failing have to travel
// back to the caller. They must arrive without the program's name in front, because the print
// command adds its own.
TEST_F(PreviewCommandTest, ThePreviewProgramPassesOnItsWarningsAndItsFailures) {
  const PreviewWriter program = PreviewProgram(KESTRAVA_PREVIEW_PROGRAM);
  std::vector<std::string> problems;
  EXPECT_EQ(Said(program(Bytes("1B 31 02 61 0A"), Path("lf.png"), 64, problems)), "");
  EXPECT_EQ(problems, std::vector<std::string>{
                          "byte 4: line feed (unexpected: the line is printed as at a CR)"});
  // Emptied so that the warning of the first call is not carried into the next.
  problems.clear();
  EXPECT_EQ(Said(program(Bytes("61 0D"), Path("no/such/folder/r.png"), 64, problems)),
            "cannot write " + Path("no/such/folder/r.png") + ": No such file or directory");
  // A missing program is named, not taken for a picture that cannot be written.
  EXPECT_EQ(
      Said(PreviewProgram(Path("no-such-program"))(Bytes("61 0D"), Path("x.png"), 64, problems)),
      "cannot start " + Path("no-such-program") + ": No such file or directory");
}

// The program exits with 0, so its status alone would look like a picture drawn. The failed write
// to the pipe is what shows that it never took the stream.
TEST_F(PreviewCommandTest, APreviewProgramThatEndsWellWithoutTheWholeStreamFails) {
  // More than a pipe holds, to a program that reads none of it and succeeds.
  const std::string stream(1 << 20, 'a');
  std::vector<std::string> problems;
  EXPECT_EQ(Said(PreviewProgram("/bin/true")(stream, Path("x.png"), 64, problems)),
            "cannot hand the stream to /bin/true: Broken pipe");
}

// A picture that would not fit is refused before anything is drawn, and a picture already there
// is never touched by a preview that fails.
class UnboundedPreviewTest : public PreviewCommandTest {
 protected:
  // Each test starts with a picture already in place, so that any damage to it can be seen.
  void SetUp() override { testing::WriteFile(dir_ / "old.png", "an earlier picture"); }
  // Checks the start and the end of the message and leaves out the receipt's length between them,
  // which differs from test to test. The limit of 20833 goes with the default width of 384 dots.
  void ExpectRefusedAndKept(const std::string& program) {
    EXPECT_TRUE(err_.str().starts_with(program + ": the receipt would be ")) << err_.str();
    EXPECT_NE(err_.str().find(" dots long; a preview 384 dots wide holds at most 20833\n"),
              std::string::npos)
        << err_.str();
    EXPECT_EQ(ReadFile(dir_ / "old.png"), "an earlier picture");
  }
};

TEST_F(UnboundedPreviewTest, PreviewRefusesAStreamOfEmptyLinesWithTheWidestSpacing) {
  std::string stream;
  // FF is a spacing of 255, so each empty line feeds 16 + 255 = 271 dots, and 4000 of them make
  // 1,084,000. The stream itself is only 16,000 bytes, so a limit on its size would not catch
  // this.
  for (int i = 0; i < 4000; ++i) stream += Bytes("1B 31 FF 0D");
  testing::WriteFile(dir_ / "tall.prn", stream);
  EXPECT_EQ(Preview({Path("tall.prn"), "--png", Path("old.png")}), 2);
  ExpectRefusedAndKept("kestrava-preview");
}

TEST_F(UnboundedPreviewTest, PrintRefusesAReceiptOfManyShortLines) {
  std::string receipt;
  // Each line takes 16 + 2 = 18 dots at the default spacing, so 18519 lines make 333,342 dots, far
  // beyond the limit.
  for (int i = 0; i < 18519; ++i) receipt += "a\n";
  EXPECT_EQ(Print({"--preview", Path("old.png")}, receipt), 2);
  ExpectRefusedAndKept("kestrava-print");
}

TEST_F(UnboundedPreviewTest, RandomBytesEndInAnAnswerNotACrash) {
  // The seed is fixed and the generator's raw output is used, so the bytes are the same on every
  // run.
  std::mt19937 random(20261215);
  std::string stream(64 * 1024, '\0');
  for (char& byte : stream) byte = static_cast<char>(random() & 0xFF);
  testing::WriteFile(dir_ / "noise.prn", stream);
  EXPECT_EQ(Preview({Path("noise.prn"), "--png", Path("old.png")}), 2);
  ExpectRefusedAndKept("kestrava-preview");
}

TEST_F(UnboundedPreviewTest, PreviewRefusesAStreamLargerThanAnyReceipt) {
  // One byte over the limit, the smallest stream that is refused for its size.
  testing::WriteFile(dir_ / "huge.prn", std::string(kMaxPreviewStreamBytes + 1, 'a'));
  EXPECT_EQ(Preview({Path("huge.prn"), "--png", Path("old.png")}), 2);
  EXPECT_EQ(err_.str(), "kestrava-preview: " + Path("huge.prn") +
                            " is larger than 8 MiB, more than any receipt's stream\n");
  EXPECT_EQ(ReadFile(dir_ / "old.png"), "an earlier picture");
}

TEST_F(UnboundedPreviewTest, AWholePictureReplacesTheOldOneAndLeavesNoScratchFile) {
  testing::WriteFile(dir_ / "pass.prn", Bytes("1B 31 02 61 0D"));
  EXPECT_EQ(Preview({Path("pass.prn"), "--png", Path("old.png")}), 0) << err_.str();
  RgbImage picture;
  EXPECT_TRUE(ReadPng(Path("old.png"), picture));
  std::vector<std::string> names;
  // The folder must hold exactly the two expected names, so a scratch file left beside the picture
  // would fail here. The names are sorted because a directory is listed in no fixed order.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old.png", "pass.prn"}));
}

// An empty name is treated as wrong usage, hence the hint at --help, and not as a file that cannot
// be written.
TEST_F(PreviewCommandTest, RefusesAnEmptyPictureName) {
  testing::WriteFile(dir_ / "pass.prn", Bytes("1B 31 02 61 0D"));
  EXPECT_EQ(Preview({Path("pass.prn"), "--png", ""}), 2);
  EXPECT_EQ(err_.str(),
            "kestrava-preview: --png: the picture needs a name\nTry 'kestrava-preview --help'.\n");
}

TEST_F(PreviewCommandTest, RefusesToDrawOverTheFileStandardInputReads) {
  testing::WriteFile(dir_ / "s.prn", Bytes("1B 31 02 61 0D"));
  PreviewCommandSeams seams;
  // Tells the command that its standard input is s.prn, as if a shell had redirected it. The bytes
  // themselves come from the string stream below.
  seams.standard_input = [this] { return PlainFileIdentity(Path("s.prn")); };
  std::istringstream in(Bytes("1B 31 02 61 0D"));
  EXPECT_EQ(RunPreviewCommand({"-", "--png", Path("s.prn")}, in, out_, err_, seams), 2);
  EXPECT_EQ(err_.str(), "kestrava-preview: the picture " + Path("s.prn") +
                            " is the stream standard input itself; drawing into it would "
                            "destroy it\n");
  EXPECT_EQ(ReadFile(dir_ / "s.prn"), Bytes("1B 31 02 61 0D"));
}

// The program itself, with its standard input redirected from the stream by the shell.
TEST_F(PreviewCommandTest, TheProgramRefusesEverySpellingOfItsOwnStandardInput) {
  // On Linux the last two names lead to whatever descriptor 0 has open, here s.prn, so all three
  // spellings mean the same file.
  for (const std::string& picture :
       {Path("s.prn"), std::string("/dev/stdin"), std::string("/proc/self/fd/0")}) {
    SCOPED_TRACE(picture);
    // Written anew for each spelling, so that damage done by one does not hide or cause a failure
    // in the next.
    testing::WriteFile(dir_ / "s.prn", Bytes("1B 31 02 61 0D"));
    // The quotes keep the shell from splitting the paths. Messages are discarded, since only the
    // status and the untouched stream are checked.
    const std::string command = std::string("'") + KESTRAVA_PREVIEW_PROGRAM + "' - --png '" +
                                picture + "' < '" + Path("s.prn") + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only after a normal exit, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(ReadFile(dir_ / "s.prn"), Bytes("1B 31 02 61 0D"));
  }
}

// A picture its owner may not write is left as it is, as a copy without force leaves it, though
// its folder would let a new picture take its name.
TEST_F(PreviewCommandTest, TheProgramLeavesAPictureItMayNotWrite) {
  // Root may write a file whatever its permission bits say, so the program has to run as another
  // user, and only root can switch to one.
  if (geteuid() != 0) KESTRAVA_FIXTURE_MISSING("switching to the user nobody needs root");
  testing::WriteFile(dir_ / "pass.prn", Bytes("1B 31 02 61 0D"));
  testing::WriteFile(dir_ / "ro.png", "an earlier picture");
  namespace fs = std::filesystem;
  // Giving the folder to that user is what makes the case real: a new file could be renamed over
  // the picture there, so only a check of the picture itself can refuse.
  ASSERT_EQ(::chown(dir_.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(Path("ro.png").c_str(), 65534, 65534), 0);
  fs::permissions(Path("ro.png"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Started from a folder the user may enter: the build's may sit where only its owner can.
  fs::copy_file(KESTRAVA_PREVIEW_PROGRAM, dir_ / "kestrava-preview");
  testing::RunningProgram program(
      {Path("kestrava-preview"), Path("pass.prn"), "--png", Path("ro.png")}, {}, [] {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Status 125 differs from the 2 expected below, so a failed switch cannot pass for the
        // refusal.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
      });
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(program.Err(),
            "kestrava-preview: cannot write " + Path("ro.png") + ": Permission denied\n");
  EXPECT_EQ(ReadFile(dir_ / "ro.png"), "an earlier picture");
}

// Where the C library has no converter for code page 936, both programs say so and end before
// anything is opened, rather than print question marks or end in the middle of a receipt.
TEST_F(PreviewCommandTest, WithoutTheConverterBothProgramsEndBeforeOpeningAnything) {
  testing::WriteFile(dir_ / "r.txt", "合计: 28.75元\n");
  testing::WriteFile(dir_ / "port.prn", "an earlier receipt");
  testing::WriteFile(dir_ / "s.prn", Bytes("1B 31 02 C0 EF B3 CC 0D"));
  struct Run {
    std::vector<std::string> args;
    // The whole of standard error, which must hold nothing besides this message.
    const char* said;
  };
  for (const Run& run : {
           Run{{KESTRAVA_PRINT_PROGRAM, "--port", Path("port.prn"), Path("r.txt")},
               "kestrava-print: this system cannot convert text to code page 936 (Invalid "
               "argument); text that is GBK already prints with --encoding gbk\n"},
           Run{{KESTRAVA_PREVIEW_PROGRAM, Path("s.prn"), "--dump"},
               "kestrava-preview: this system cannot convert code page 936 text (Invalid "
               "argument), which a printer stream holds\n"},
       }) {
    SCOPED_TRACE(run.args[0]);
    // env sets the variable for the started program alone, so this test process keeps its own
    // converter.
    std::vector<std::string> args = {"/usr/bin/env", "LD_PRELOAD=" KESTRAVA_NO_CP936};
    args.insert(args.end(), run.args.begin(), run.args.end());
    testing::RunningProgram program(args);
    const int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(program.Err(), run.said);
    EXPECT_EQ(program.Out(), "");
  }
  // Opening the port for a new receipt would have emptied or changed this file.
  EXPECT_EQ(ReadFile(dir_ / "port.prn"), "an earlier receipt");
}

// Started with SIGCHLD ignored, as some launchers leave it, the tool still learns how its preview
// ended: a failed one fails with the preview's own words, a good one succeeds.
TEST_F(PreviewCommandTest, ThePreviewEndsAsItDidThoughSigchldIsIgnored) {
  testing::WriteFile(dir_ / "r.txt", "a\n");
  // An ignored signal stays ignored in a program started from this process. While SIGCHLD is
  // ignored, the system discards the status of ended children and a wait for one fails, so a tool
  // that left it so could not tell a failed preview from a good one.
  const auto ignoring = [] { ::signal(SIGCHLD, SIG_IGN); };
  testing::RunningProgram failed(
      {KESTRAVA_PRINT_PROGRAM, "--preview", Path("nosuch/dir/pic.png"), Path("r.txt")}, {},
      ignoring);
  int status = failed.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(failed.Err(), "kestrava-print: cannot write " + Path("nosuch/dir/pic.png") + ": " +
                              std::strerror(ENOENT) + "\n");
  // The good case is needed as well: a tool that took every lost status for a failure would pass
  // the first half.
  testing::RunningProgram drawn(
      {KESTRAVA_PRINT_PROGRAM, "--preview", Path("pic.png"), Path("r.txt")}, {}, ignoring);
  status = drawn.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << drawn.Err();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "pic.png"));
}

struct ListenerUsage : testing::NamedRow<ListenerUsage> {
  std::vector<std::string> args;
  const char* said;  // after "kestrava-preview: "
};

// Takes the parameter interface beside the existing fixture, because TestWithParam would bring in
// a second testing::Test base.
class ListenerUsageTest : public PreviewCommandTest,
                          public ::testing::WithParamInterface<ListenerUsage> {};

// Compares all of standard error, so a second complaint about the same arguments would fail the
// row.
TEST_P(ListenerUsageTest, RefusesWhatDoesNotGoWithListening) {
  EXPECT_EQ(Preview(GetParam().args), 2);
  EXPECT_EQ(err_.str(), std::string("kestrava-preview: ") + GetParam().said +
                            "\nTry 'kestrava-preview --help'.\n");
  EXPECT_EQ(out_.str(), "");
}

// The address after --listen is optional: in most rows the next argument is an option and is not
// taken for one, while printer:q is taken and refused. --keep accepts digits only, so +3 and -0
// are refused although their values would do. 1000000000 is one more than the largest count,
// 999999999.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ListenerUsageTest,
    ::testing::Values(
        ListenerUsage{
            "WithAStream", {"--listen", "--into", "jobs", "s.prn"}, "--listen takes no STREAM"},
        ListenerUsage{
            "WithPng", {"--listen", "--into", "jobs", "--png", "x.png"}, "--listen takes no --png"},
        ListenerUsage{"WithDump",
                      {"--listen=tcp://127.0.0.1:9100", "--into", "j", "--dump"},
                      "--listen takes no --dump"},
        ListenerUsage{"WithoutAFolder", {"--listen"}, "--listen: no --into folder given"},
        ListenerUsage{"NoAddress",
                      {"--listen", "printer:q", "--into", "jobs"},
                      "--listen: printer:q: not a network address (tcp://HOST[:PORT])"},
        ListenerUsage{
            "FolderWithoutListening", {"s.prn", "--into", "jobs"}, "--into goes with --listen"},
        ListenerUsage{
            "KeepWithoutListening", {"s.prn", "--keep", "3"}, "--keep goes with --listen"},
        ListenerUsage{"NeitherStreamNorListening", {"--dump"}, "STREAM is missing"},
        ListenerUsage{"KeepBelowNothing",
                      {"--listen", "--into", "jobs", "--keep", "-1"},
                      "--keep: -1 is not a whole number of jobs"},
        ListenerUsage{"KeepWithASign",
                      {"--listen", "--into", "jobs", "--keep", "+3"},
                      "--keep: +3 is not a whole number of jobs"},
        ListenerUsage{"KeepNothingWithASign",
                      {"--listen", "--into", "jobs", "--keep", "-0"},
                      "--keep: -0 is not a whole number of jobs"},
        ListenerUsage{"KeepNotANumber",
                      {"--listen", "--into", "jobs", "--keep", "3 jobs"},
                      "--keep: 3 jobs is not a whole number of jobs"},
        ListenerUsage{"KeepPastTheLargestCount",
                      {"--listen", "--into", "jobs", "--keep", "1000000000"},
                      "--keep: 1000000000 is more than the most jobs it keeps, 999999999"}));

// No seams are passed here, so the command has nothing to draw with. It must say so rather than
// ignore the option and print, and --width alone is refused as well because it has a meaning only
// for a preview.
TEST(PrintCommandWithoutPreviewTest, RefusesToPreviewByName) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--preview", "r.png"}, {"--preview=r.png"}, {"--width", "100"}}) {
    std::istringstream in("a");
    std::ostringstream out, err;
    EXPECT_EQ(RunPrintCommand(args, in, out, err), 2) << args[0];
    EXPECT_EQ(err.str(),
              "kestrava-print: this build of kestrava-print has no preview\n"
              "Try 'kestrava-print --help'.\n");
  }
}

}  // namespace
}  // namespace kestrava
