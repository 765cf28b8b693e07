#include "preview/render.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

#include <memory>

namespace kestrava {

QtTextFont::QtTextFont() : font_(QStringLiteral("WenQuanYi Micro Hei Mono")) {
  font_.setPixelSize(kTextHeight);
  font_.setStyleStrategy(QFont::NoAntialias);
  font_.setHintingPreference(QFont::PreferFullHinting);
}

DotImage QtTextFont::Draw(std::string_view character, int width) const {
  QImage cell(width, kTextHeight, QImage::Format_Grayscale8);
  cell.fill(Qt::white);
  {
    QPainter painter(&cell);
    painter.setFont(font_);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, width, kTextHeight), Qt::AlignHCenter | Qt::AlignBottom,
                     QString::fromUtf8(character.data(), static_cast<qsizetype>(character.size())));
  }
  DotImage dots(width, kTextHeight);
  for (int y = 0; y < kTextHeight; ++y) {
    const uchar* row = cell.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      if (row[x] < 128) dots.Set(x, y);
    }
  }
  return dots;
}

QImage RenderPaper(const DotImage& paper, int scale) {
  scale = std::max(scale, 1);
  const int margin = 4 * scale;
  QImage image(paper.width() * scale + 2 * margin, paper.height() * scale + 2 * margin,
               QImage::Format_RGB32);
  image.fill(QColor(252, 251, 246));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(38, 36, 48));
  const double radius = scale * 0.5;
  for (int y = 0; y < paper.height(); ++y) {
    for (int x = 0; x < paper.width(); ++x) {
      if (!paper.At(x, y)) continue;
      painter.drawEllipse(QPointF(margin + (x + 0.5) * scale, margin + (y + 0.5) * scale), radius,
                          radius);
    }
  }
  return image;
}

bool WritePreviewPng(std::string_view stream, const QString& path, int width,
                     std::vector<std::string>& problems) {
  EnsureGuiApplication();
  const QtTextFont font;
  PrintedPaper printed = PrintOnPaper(ParseStream(stream), font, width);
  problems = std::move(printed.problems);
  return RenderPaper(printed.paper).save(path, "PNG");
}

void EnsureGuiApplication() {
  if (QGuiApplication::instance()) return;
  // Rendering needs fonts, not a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "kestrava";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace kestrava
