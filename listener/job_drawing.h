#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "listener/job_folder.h"
#include "listener/virtual_printer.h"
#include "render/render.h"
#include "system/result.h"

namespace kestrava {

// A stored job still to be drawn, its bytes held open, and held from other listeners.
struct Drawing {
  std::size_t number = 0;
  FolderFile stream;
  std::string peer;
};

// Draws a stored job as a picture and a dump beside its bytes, each made new and named only once
// whole, the dump last; what cannot be drawn, the job's record says. Every step stops between two
// elements, rows or pieces once it is asked to, and a drawing cut short leaves no dump, so that
// the next listener on the folder draws it whole.
class JobDrawing {
 public:
  JobDrawing(const JobFolder& folder, const VirtualPrinterOptions& options)
      : folder_(folder), options_(options) {}

  // Returns the drawn job's record; nothing when `stop` cut its drawing short.
  std::optional<JobRecord> Draw(Drawing& drawing, const std::stop_token& stop);

 private:
  void DrawPicture(std::size_t number, std::string_view stream, JobRecord& record,
                   std::vector<std::string>& problems, const std::stop_token& stop);
  void DrawDump(std::size_t number, std::string_view stream, JobRecord& record,
                std::vector<std::string>& problems, const std::stop_token& stop);
  // Makes the job's file of `extension` from what `fill` writes into it, and names it once whole.
  [[nodiscard]] Result<void> WriteNew(std::size_t number, std::string_view extension,
                                      const std::function<Result<void>(FolderFile&)>& fill);
  std::string Shown(std::size_t number, std::string_view extension) const;

  const JobFolder& folder_;
  const VirtualPrinterOptions& options_;
  // One font for every job, since loading it again would cost each job.
  PreviewDrawer drawer_;
};

}  // namespace kestrava
