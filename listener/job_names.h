#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listener/job_folder.h"

namespace kestrava {

// A job is its bytes, as a file port would hold them; its picture and its dump are drawn from
// them, the dump last, so that a job with a dump is a job whose drawing is done.
inline constexpr std::string_view kStreamExtension = ".prn";
inline constexpr std::string_view kPictureExtension = ".png";
inline constexpr std::string_view kDumpExtension = ".txt";

// The highest number a job is given, and the highest a name in the folder is read as: far more
// than any shop's jobs, and far from where counting would overflow.
inline constexpr std::size_t kLastJobNumber = 999'999'999'999;

// Returns the name of a job's file: "job-000042.png".
[[nodiscard]] std::string JobName(std::size_t number, std::string_view extension);

// Returns the number of a job's file, "job-000042.png", ".txt" and ".prn" being job 42; nothing
// for any other file, a number spelled otherwise among them.
std::optional<std::size_t> JobNumber(std::string_view name);

// Returns the numbers of the jobs the folder holds, lowest first.
std::vector<std::size_t> JobsIn(const JobFolder& folder);

// Returns the highest number of a job the folder holds; 0 when it holds none.
std::size_t HighestJob(const JobFolder& folder);

// Returns a job's file as the lines name it: in the folder as the operator named it.
std::string ShownJobFile(const std::string& folder, std::size_t number, std::string_view extension);

}  // namespace kestrava
