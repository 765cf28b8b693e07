/*
 * Turns one stored job's stream into a picture and a dump, and into the record that tells what
 * came of both. Draw reads the whole stream, counts its lines, then has DrawPicture and DrawDump
 * each make one file through WriteNew. The two fail apart from each other: each adds its reason to
 * a shared list, which Draw joins into the record's problem. The stop token goes through every
 * long step, and a drawing it cuts short gives no record.
 */
#include "listener/job_drawing.h"

#include <exception>
#include <new>

#include "i18n/quantities.h"
#include "i18n/translation.h"
#include "listener/job_names.h"
#include "preview/dump.h"
#include "preview/paper.h"
#include "preview/stream_parser.h"

namespace kestrava {
namespace {

// Returns how many lines the stream ends; once `stop` asks, at once, with those counted so far.
std::size_t LinesOf(std::string_view stream, const std::stop_token& stop) {
  std::size_t lines = 0;
  StreamReader reader(stream);
  for (StreamElement element; !stop.stop_requested() && reader.Next(element);) {
    // Only line ends count: two of them followed by unfinished text give 2.
    if (element.kind == StreamElement::Kind::kEndOfLine) ++lines;
  }
  return lines;
}

// A picture or dump that does not fit in this machine's memory costs the job its drawing, never
// the listener its life.
std::string FailureOf(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error)) {
    return Translated("more memory is needed than this machine gives");
  }
  return error.what();
}

}  // namespace

// Returns nothing only when stopped; a job that cannot be read or drawn still gets a record, with
// the reason in `problem`.
std::optional<JobRecord> JobDrawing::Draw(Drawing& drawing, const std::stop_token& stop) {
  JobRecord record;
  record.peer = drawing.peer;
  record.stream = options_.into / JobName(drawing.number, kStreamExtension);
  // Stands unless DrawPicture succeeds and puts the picture's name in its place.
  record.shown = Shown(drawing.number, kStreamExtension);
  const Result<std::string> stream = drawing.stream.ReadAll(options_.job_bytes, stop);
  // Asked before the result is looked at, so that a read the stop cut short is not recorded as the
  // job's failure.
  if (stop.stop_requested()) return std::nullopt;
  if (!stream) {
    record.problem =
        Translated("no picture: cannot read {1}: {2}", record.shown, stream.error().reason);
    return record;
  }
  record.bytes = stream->size();
  // A stream of exactly `job_bytes` is still drawn; one byte more is not.
  if (stream->size() > options_.job_bytes) {
    record.problem =
        Translated("no picture: the job is larger than {1}", SizeText(options_.job_bytes));
    return record;
  }
  // Every step stops between two elements, rows or pieces once a signal asks: a drawing of any
  // stream ends within the second the listener promises.
  record.lines = LinesOf(*stream, stop);
  // The count may be partial by now, so it must not leave in a record.
  if (stop.stop_requested()) return std::nullopt;
  std::vector<std::string> problems;
  DrawPicture(drawing.number, *stream, record, problems, stop);
  if (stop.stop_requested()) return std::nullopt;
  DrawDump(drawing.number, *stream, record, problems, stop);
  // Once the dump has its name both steps are over, and the record is kept despite a late stop.
  // Without a dump, the stop may be what prevented it.
  if (record.dump.empty() && stop.stop_requested()) return std::nullopt;
  static_cast<void>(folder_.Sync());
  for (const std::string& problem : problems) {
    // Two problems "a" and "b" become "a; b".
    record.problem += record.problem.empty() ? problem : "; " + problem;
  }
  return record;
}

void JobDrawing::DrawPicture(std::size_t number, std::string_view stream, JobRecord& record,
                             std::vector<std::string>& problems, const std::stop_token& stop) {
  try {
    std::vector<std::string> unexpected;
    const Result<RgbImage> picture = drawer_.Draw(
        stream, options_.width > 0 ? options_.width : kDefaultPaperWidth, unexpected, stop);
    // Each step hands on the error of the one before, so `written` holds the first failure and
    // nothing is written after it.
    const Result<std::string> png =
        picture ? EncodePng(*picture, stop) : Unexpected{picture.error()};
    const Result<void> written =
        png ? WriteNew(number, kPictureExtension,
                       [&png](FolderFile& file) { return file.Append(*png); })
            : Unexpected{png.error()};
    if (written) {
      record.picture = options_.into / JobName(number, kPictureExtension);
      record.shown = Shown(number, kPictureExtension);
    } else {
      problems.push_back(Translated("no picture: {1}", written.error().reason));
    }
  } catch (const std::exception& error) {
    // Caught here so that the dump is still tried after the picture fails.
    problems.push_back(Translated("no picture: {1}", FailureOf(error)));
  }
}

void JobDrawing::DrawDump(std::size_t number, std::string_view stream, JobRecord& record,
                          std::vector<std::string>& problems, const std::stop_token& stop) {
  // Written as it is made: a dump may run to many times the stream's size.
  const auto fill = [stream, &stop](FolderFile& file) -> Result<void> {
    // Kept outside the callback because WriteDump returns only whether it finished; the reason of
    // a failed append would be lost otherwise.
    Result<void> kept;
    const bool whole = WriteDump(
        stream,
        [&](std::string_view piece) {
          kept = file.Append(piece);
          return kept.ok();
        },
        stop);
    // No append failed, yet the dump is not whole: the stop ended it. Returning an error keeps
    // WriteNew from naming a partial dump.
    if (kept && !whole) return Fail(Translated("interrupted"));
    return kept;
  };
  try {
    const Result<void> written = WriteNew(number, kDumpExtension, fill);
    if (written) {
      record.dump = options_.into / JobName(number, kDumpExtension);
    } else {
      problems.push_back(Translated("no dump: {1}", written.error().reason));
    }
  } catch (const std::exception& error) {
    problems.push_back(Translated("no dump: {1}", FailureOf(error)));
  }
}

// Fills the file first and names it last, so a failure on the way leaves no partial file under the
// job's name.
Result<void> JobDrawing::WriteNew(std::size_t number, std::string_view extension,
                                  const std::function<Result<void>(FolderFile&)>& fill) {
  const std::string shown = Shown(number, extension);
  Result<FolderFile> file = folder_.Create();
  if (!file) return Fail(Translated("cannot write {1}: {2}", shown, file.error().reason));
  if (Result<void> written = fill(*file); !written) {
    return Fail(Translated("cannot write {1}: {2}", shown, written.error().reason));
  }
  const Result<void, NamingFailure> named = file->Name(JobName(number, extension));
  // A name already in use is told apart from other failures, as the file there is not replaced.
  if (!named && named.error().taken) {
    return Fail(Translated("{1} exists already and is left as it is", shown));
  }
  if (!named) return Fail(Translated("cannot write {1}: {2}", shown, named.error().reason));
  return {};
}

// Uses `into_name`, for messages; the paths in the record are built from `into`.
std::string JobDrawing::Shown(std::size_t number, std::string_view extension) const {
  return ShownJobFile(options_.into_name, number, extension);
}

}  // namespace kestrava
