#include "pass/text_pass.h"

#include <memory>
#include <span>
#include <utility>

#include "device/local_target.h"
#include "i18n/quantities.h"
#include "i18n/translation.h"
#include "preview/stream_parser.h"
#include "print/errors.h"

namespace kestrava {
namespace {

// Keeps what a pass sends, for the preview, up to what a preview reads: a longer stream is
// refused as soon as it passes that, rather than held whole first. That is the one way it fails.
class CaptureTarget final : public PortTarget {
 public:
  explicit CaptureTarget(std::string& bytes) : bytes_(bytes) {}
  bool IsCharacterDevice() const override { return false; }
  Result<void> HandOver(std::span<const unsigned char> bytes) override {
    if (bytes.size() > kMaxPreviewStreamBytes - bytes_.size()) {
      return Fail(
          Translated("the receipt's printer stream is larger than {1}, more than a preview draws",
                     SizeText(kMaxPreviewStreamBytes)));
    }
    bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  Result<void> Release() override { return {}; }

 private:
  std::string& bytes_;
};

// Ends `report` as a pass over input that could not be read: why, and, once the port was opened,
// that the receipt is incomplete.
void EndAsUnreadable(PassReport& report, const InputError& error) {
  report.ending = PassEnding::kBadInput;
  report.details.push_back(error.reason);
  if (report.port_opened && error.line > 0) {
    report.details.push_back(
        Translated("the receipt is incomplete: only the lines before line {1} were printed",
                   std::to_string(error.line)));
  } else if (report.port_opened) {
    report.details.push_back(Translated("the receipt is incomplete"));
  }
}

// Adds to a pass that ran what the operator should know of it: where a Windows device's name
// sent the receipt here, the job a stopped queue holds, and why a port failed.
void AddWhatCameOfIt(PassReport& report, std::string_view port_name, PassInto into) {
  if (report.port_opened && into == PassInto::kPort) {
    // A technician who typed a Windows port's name meant the port, which is no port here.
    if (const std::optional<std::string> file = FileInPlaceOfAWindowsDevice(port_name)) {
      report.warnings.push_back(Translated(
          "{1} is a port on Windows but no port here: the receipt went into the file {2}",
          port_name, *file));
    }
  }
  if (const std::optional<HeldJob>& held = report.result.held) {
    report.warnings.push_back(Translated(
        "{1}: the queue is stopped: the receipt waits there as job {2} and prints only once the "
        "queue is started again",
        held->where, held->id));
  }
  if (report.ending == PassEnding::kCannotOpen || report.ending == PassEnding::kWriteFailed) {
    const Failure& failure = report.result.failure;
    std::string detail;
    if (!failure.where.empty()) detail = failure.where + ": ";
    detail += failure.reason.empty() ? Translated("failed") : failure.reason;
    report.details.push_back(std::move(detail));
  }
}

}  // namespace

OpenedPort CapturePort(std::string& bytes) {
  return OpenedPort(PrinterPort(std::make_unique<CaptureTarget>(bytes), Translated("the preview")));
}

PassReport RunTextPass(InputLines& lines, std::string_view spacing_text, std::string_view port_name,
                       const PortOpener& open, PassInto into) {
  PassReport report;
  const ShowNotice show_notice = [&report](std::string_view notice, std::string_view caption) {
    report.notice = std::string(notice);
    report.notice_caption = std::string(caption);
  };
  const PortOpener tracked = [&](std::string_view name) {
    OpenedPort opened = open(name);
    report.port_opened = opened.ok();
    return opened;
  };
  if (const Result<void, InputError> checked = lines.CheckAhead(); !checked) {
    EndAsUnreadable(report, checked.error());
    return report;
  }
  try {
    report.result = PrintJob(lines, spacing_text, port_name, show_notice, tracked);
  } catch (const EConvertError& error) {
    // The spacing's one failure comes as the window takes it, an exception (ConvertSpacing says
    // why); here it is an ending like the others.
    report.ending = PassEnding::kBadSpacing;
    report.details.push_back(error.what());
    return report;
  }
  switch (report.result.outcome) {
    case PrintOutcome::kPrinted:
      report.ending = PassEnding::kPrinted;
      break;
    case PrintOutcome::kNoLines:
      report.ending = PassEnding::kNoText;
      break;
    case PrintOutcome::kPortNotOpened:
      report.ending = PassEnding::kCannotOpen;
      break;
    case PrintOutcome::kWriteFailed:
      report.ending = PassEnding::kWriteFailed;
      break;
    case PrintOutcome::kLinesUnread:
      EndAsUnreadable(report, report.result.unread);
      return report;
  }
  AddWhatCameOfIt(report, port_name, into);
  return report;
}

}  // namespace kestrava
