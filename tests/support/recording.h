#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "port/port_target.h"
#include "port/printer_port.h"
#include "print/open_port.h"

namespace kestrava::testing {

// Writes bytes as two hexadecimal digits each, separated by blanks: "1B 31 02".
std::string Hex(std::string_view bytes);

// Returns the parts one after the other.
std::string Joined(const std::vector<std::string>& parts);

// Reads bytes written as in Hex, where "<name>" stands for the whole command of that glyph, as
// the printer must receive it: "<1> <元> 0D".
std::string Bytes(std::string_view spelled);

// Records every write separately, so tests can check write sizes as well as bytes.
class RecordingSink final {
 public:
  void Write(const unsigned char* bytes, std::size_t count) {
    writes.emplace_back(reinterpret_cast<const char*>(bytes), count);
  }
  std::string All() const;
  std::vector<std::size_t> Sizes() const;

  std::vector<std::string> writes;
};

// What a test target saw, kept apart from the target so it outlives the port that owns it.
struct TargetLog {
  std::vector<std::string> hand_overs;
  int releases = 0;
  // The hand-over with this index (from 0), and every one after it, fails; -1 for none.
  int fail_from = -1;
  bool fail_release = false;
  // What a failing hand-over or release says went wrong.
  std::string reason = "No space left on device";
};

// A port target that records each hand-over and can be told to fail.
class RecordingTarget final : public PortTarget {
 public:
  RecordingTarget(std::shared_ptr<TargetLog> log, bool character_device)
      : log_(std::move(log)), character_device_(character_device) {}
  bool IsCharacterDevice() const override { return character_device_; }
  Result<void> HandOver(std::span<const unsigned char> bytes) override;
  Result<void> Release() override;

 private:
  std::shared_ptr<TargetLog> log_;
  bool character_device_;
};

// Passes everything to a real target and records each hand-over on the way.
class ObservedTarget final : public PortTarget {
 public:
  ObservedTarget(std::unique_ptr<PortTarget> inner, std::shared_ptr<TargetLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}
  bool IsCharacterDevice() const override { return inner_->IsCharacterDevice(); }
  Result<void> HandOver(std::span<const unsigned char> bytes) override;
  Result<void> Release() override;
  Result<void> Abandon() override { return inner_->Abandon(); }

 private:
  std::unique_ptr<PortTarget> inner_;
  std::shared_ptr<TargetLog> log_;
};

// Opens a port on a recording target, as a pass's port opener does.
inline OpenedPort OpenRecording(std::shared_ptr<TargetLog> log, bool character_device) {
  return PrinterPort(std::make_unique<RecordingTarget>(std::move(log), character_device), "test");
}

// A fresh folder for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Returns the whole content of a file, or "<missing>" when there is none.
std::string ReadFile(const std::filesystem::path& path);

void WriteFile(const std::filesystem::path& path, std::string_view content);

}  // namespace kestrava::testing
