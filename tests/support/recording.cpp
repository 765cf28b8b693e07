/*
 * Gives tests readable bytes, port targets that log what they are handed, and files in a folder of
 * their own. Bytes turns an expected spelling into raw bytes and Hex spells raw bytes out, so that
 * a mismatch can be read. Both targets write to a shared TargetLog: one takes its result from the
 * log's settings, the other from the target it wraps.
 */
#include "support/recording.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/expected_glyphs.h"

namespace kestrava::testing {

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The byte is taken as unsigned, so that one from 0x80 up cannot give a negative index: 0xD4
  // gives 13 and 4, "D4".
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += part;
  return joined;
}

std::string Bytes(std::string_view spelled) {
  std::istringstream tokens{std::string(spelled)};
  std::string out;
  for (std::string token; tokens >> token;) {
    if (token.size() > 2 && token.front() == '<' && token.back() == '>') {
      // A glyph's command is itself spelled in the form read here, hence the recursion.
      out += Bytes(ExpectedGlyphCommand(token.substr(1, token.size() - 2)));
    } else if (token.size() == 2) {
      out += static_cast<char>(std::stoi(token, nullptr, 16));
    } else {
      throw std::invalid_argument("bad byte spelling: " + token);
    }
  }
  return out;
}

std::string RecordingSink::All() const {
  std::string all;
  for (const std::string& write : writes) all += write;
  return all;
}

std::vector<std::size_t> RecordingSink::Sizes() const {
  std::vector<std::size_t> sizes;
  for (const std::string& write : writes) sizes.push_back(write.size());
  return sizes;
}

Result<void> RecordingTarget::HandOver(std::span<const unsigned char> bytes) {
  // Taken before the bytes are logged, so the first hand-over has index 0: with `fail_from` at 1
  // the first succeeds and the second fails. A failing hand-over is logged as well.
  const int index = static_cast<int>(log_->hand_overs.size());
  log_->hand_overs.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (log_->fail_from >= 0 && index >= log_->fail_from) return Fail(log_->reason);
  return {};
}

Result<void> RecordingTarget::Release() {
  ++log_->releases;
  if (log_->fail_release) return Fail(log_->reason);
  return {};
}

Result<void> ObservedTarget::HandOver(std::span<const unsigned char> bytes) {
  log_->hand_overs.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return inner_->HandOver(bytes);
}

Result<void> ObservedTarget::Release() {
  ++log_->releases;
  return inner_->Release();
}

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = std::filesystem::temp_directory_path() / ("kestrava-" + std::to_string(random()));
    // False means that the folder exists already, so another name is tried; other errors throw
    // from here.
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // Taking the error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "<missing>";
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace kestrava::testing
