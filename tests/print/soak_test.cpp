// Many passes in one process must leave nothing behind: no descriptor, no memory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>

#include "print/print_job.h"
#include "support/pty.h"
#include "support/recording.h"
#include "support/text.h"

namespace kestrava {

// Every byte the C++ code holds, counted exactly: the allocator's own figures also move with its
// caches, which keep freed blocks for reuse in an order that depends on timing.
std::atomic<std::int64_t> live_bytes{0};

}  // namespace kestrava

void* operator new(std::size_t size) {
  void* block = std::malloc(size + sizeof(std::max_align_t));
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  kestrava::live_bytes += static_cast<std::int64_t>(size);
  return static_cast<char*>(block) + sizeof(std::max_align_t);
}

void operator delete(void* pointer) noexcept {
  if (!pointer) return;
  char* block = static_cast<char*>(pointer) - sizeof(std::max_align_t);
  kestrava::live_bytes -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }

namespace kestrava {
namespace {

int OpenDescriptors() {
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
  }
  return count;
}

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST(SoakTest, TenThousandPassesToATerminalAndToAFileLeaveNothingBehind) {
  constexpr int kPasses = 10000;
  testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  // Holding the slave open keeps the terminal from hanging up between passes.
  const int held_slave = open(pty.slave_name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held_slave, 0);
  std::size_t received = 0;

  testing::TempDir dir;
  const std::string file = (dir / "soak.prn").string();
  const std::vector<std::string> receipt = {"\xC0\xEF\xB3\xCC: 12.5km",
                                            "\xBA\xCF\xBC\xC6: 28.75\xD4\xAA", ""};
  int notices = 0;
  const ShowNotice count_notice = [&notices](std::string_view, std::string_view) { ++notices; };
  const auto passes = [&](int count) {
    for (int i = 0; i < count; ++i) {
      testing::LineList to_terminal(receipt);
      PrintJob(to_terminal, "2", pty.slave_name(), count_notice);
      received += pty.ReadAvailable(0).size();
      testing::LineList to_file(receipt);
      PrintJob(to_file, "2", file, count_notice);
    }
  };

  passes(1000);  // lets the allocator and the terminal settle
  const int descriptors = OpenDescriptors();
  const long resident = ResidentBytes();
  const std::int64_t held = live_bytes;
  const std::size_t heap_in_use = mallinfo2().uordblks;
  passes(kPasses);
  const int descriptors_after = OpenDescriptors();
  const long resident_after = ResidentBytes();
  const std::int64_t held_after = live_bytes;
  const std::size_t heap_in_use_after = mallinfo2().uordblks;
  received += pty.ReadAvailable().size();
  close(held_slave);

  // Spacing 3; text 4, colon 10, blank 1, four glyphs 40, km 16, CR 1; text 4, colon 10, blank 1,
  // five glyphs 50, 元 10, CR 1; CR 1.
  const std::size_t pass_bytes = 3 + (4 + 10 + 1 + 40 + 16 + 1) + (4 + 10 + 1 + 50 + 10 + 1) + 1;
  EXPECT_EQ(testing::ReadFile(dir / "soak.prn").size(), pass_bytes);
  EXPECT_EQ(received, (kPasses + 1000) * pass_bytes);
  EXPECT_EQ(notices, 0);
  EXPECT_EQ(descriptors_after, descriptors);
  // What the C++ code holds is checked to the byte; the C library's heap as a whole gets the
  // few blocks its caches may keep, far below the 80 KB that 8 bytes lost a pass would cost, and
  // resident memory some slack for pages that libc and the kernel touch once, far below the 2 MB
  // that 100 bytes lost a pass would cost.
  EXPECT_EQ(held_after, held);
  EXPECT_LE(static_cast<long>(heap_in_use_after) - static_cast<long>(heap_in_use), 4096);
  EXPECT_LE(resident_after - resident, 256 * 1024) << resident << " -> " << resident_after;
}

}  // namespace
}  // namespace kestrava
