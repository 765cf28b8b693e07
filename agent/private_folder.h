#pragma once

#include <string>

#include "system/result.h"

namespace kestrava {

// A folder of this process's own under the system's place for temporary files, which only this
// user may enter; removed, with what it holds, when destroyed. Receipts drawn for a preview carry
// customers' data, so they are drawn where nobody else can read them.
class PrivateFolder {
 public:
  static Result<PrivateFolder> Make();
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  // Its path, as the tools take paths (UTF-8 on Windows).
  const std::string& path() const { return path_; }

 private:
  explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace kestrava
