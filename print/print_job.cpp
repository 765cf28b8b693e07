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

PrintOutcome Notify(PrintOutcome outcome, const ShowNotice& show_notice) {
  show_notice(NoticeText(outcome), kNoticeCaption);
  return outcome;
}

}  // namespace

PrintOutcome PrintJob(const Lines& lines, std::string_view spacing_text, std::string_view port_name,
                      const ShowNotice& show_notice, const PortOpener& open_port) {
  if (lines.Count() == 0) return Notify(PrintOutcome::kNoLines, show_notice);

  // A bad spacing text throws before the port is touched, so no file is created or emptied.
  const std::int32_t spacing = ConvertSpacing(spacing_text);

  std::optional<PrinterPort> port = open_port(port_name);
  if (!port) return Notify(PrintOutcome::kPortNotOpened, show_notice);

  SendLineSpacing(*port, spacing);
  // The count is asked again before every line: the lines may be a live view of a text box.
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    const std::string line = lines.Line(i);
    PrintLine(*port, std::string_view(line).substr(0, kMaxLineBytes));
    // Once the port has lost bytes the receipt is incomplete; printing on would hide that.
    if (port->Failed()) break;
  }
  port->Close();
  if (port->Failed()) return Notify(PrintOutcome::kWriteFailed, show_notice);
  return PrintOutcome::kPrinted;
}

}  // namespace kestrava
