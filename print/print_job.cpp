#include "print/print_job.h"

#include <cstdint>

#include "encoding/line_encoder.h"
#include "encoding/printer_commands.h"
#include "print/spacing.h"

namespace kestrava {

std::string_view NoticeText(PrintOutcome outcome) {
  switch (outcome) {
    case PrintOutcome::kPrinted:
      return {};
    case PrintOutcome::kNoLines:
      return "请输入打印内容.";
    case PrintOutcome::kPortNotOpened:
      return "打印机端口连接错误.";
    case PrintOutcome::kWriteFailed:
      return "打印机端口写入错误.";
  }
  return {};
}

namespace {

PrintResult Notify(PrintOutcome outcome, Failure failure, const ShowNotice& show_notice) {
  show_notice(NoticeText(outcome), kNoticeCaption);
  return {outcome, std::move(failure)};
}

}  // namespace

PrintResult PrintJob(LineSource& lines, std::string_view spacing_text, std::string_view port_name,
                     const ShowNotice& show_notice, const PortOpener& open_port) {
  std::optional<std::string_view> line = lines.Next();
  if (!line) return Notify(PrintOutcome::kNoLines, {}, show_notice);

  // A bad spacing text throws before the port is touched, so no file is created or emptied.
  const std::int32_t spacing = ConvertSpacing(spacing_text);

  OpenedPort opened = open_port(port_name);
  if (!opened) return Notify(PrintOutcome::kPortNotOpened, opened.error(), show_notice);
  PrinterPort& port = *opened;

  SendLineSpacing(port, spacing);
  // Each line is fetched only once the one before it has gone out: the lines may be a live
  // view of a text box, or a file still being read.
  for (; line; line = lines.Next()) {
    PrintLine(port, CutToLineLimit(*line));
    // Once the port has lost bytes the receipt is incomplete; printing on would hide that. A
    // signal that stops the pass is noticed here too, while a file's bytes are still buffered.
    if (port.StopIfInterrupted()) break;
  }
  port.Close();
  if (port.Failed()) return Notify(PrintOutcome::kWriteFailed, port.failure(), show_notice);
  return {PrintOutcome::kPrinted, {}, port.held_job()};
}

}  // namespace kestrava
