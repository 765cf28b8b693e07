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
    case PrintOutcome::kLinesUnread:
      return {};
  }
  return {};
}

namespace {

PrintResult Notify(PrintOutcome outcome, Failure failure, const ShowNotice& show_notice) {
  show_notice(NoticeText(outcome), kNoticeCaption);
  return {outcome, std::move(failure)};
}

PrintResult LinesUnread(InputError error) {
  PrintResult result{PrintOutcome::kLinesUnread, {}};
  result.unread = std::move(error);
  return result;
}

}  // namespace

PrintResult PrintJob(LineSource& lines, std::string_view spacing_text, std::string_view port_name,
                     const ShowNotice& show_notice, const PortOpener& open_port) {
  NextLine line = lines.Next();
  if (!line) return LinesUnread(std::move(line.error()));
  if (!*line) return Notify(PrintOutcome::kNoLines, {}, show_notice);

  // A bad spacing text throws before the port is touched, so no file is created or emptied.
  const std::int32_t spacing = ConvertSpacing(spacing_text);

  OpenedPort opened = open_port(port_name);
  if (!opened) return Notify(PrintOutcome::kPortNotOpened, opened.error(), show_notice);
  PrinterPort& port = *opened;

  SendLineSpacing(port, spacing);
  // Each line is fetched only once the one before it has gone out: the lines may be a live
  // view of a text box, or a file still being read.
  while (*line) {
    PrintLine(port, CutToLineLimit(**line));
    // Once the port has lost bytes the receipt is incomplete; printing on would hide that. A
    // signal that stops the pass is noticed here too, while a file's bytes are still buffered.
    if (port.StopIfInterrupted()) break;
    line = lines.Next();
    if (!line) {
      // The lines before it have gone out, and the port is closed as at the end of the lines:
      // the source's reader says why the rest was not printed.
      port.Close();
      return LinesUnread(std::move(line.error()));
    }
  }
  port.Close();
  if (port.Failed()) return Notify(PrintOutcome::kWriteFailed, port.failure(), show_notice);
  return {PrintOutcome::kPrinted, {}, port.held_job()};
}

}  // namespace kestrava
