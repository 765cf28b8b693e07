#pragma once

#include <QFont>
#include <QImage>
#include <QString>

#include <string_view>

#include "preview/paper.h"

namespace kestrava {

// The printer's font, drawn from the CJK font the window uses, monochrome: WenQuanYi Micro Hei
// Mono, 16 dots high, ASCII in half the width of a Chinese character.
class QtTextFont final : public TextFont {
 public:
  QtTextFont();
  DotImage Draw(std::string_view character, int width) const override;

 private:
  QFont font_;
};

// Returns the paper as a picture: round dots, `scale` pixels apart, on a white roll with a margin.
QImage RenderPaper(const DotImage& paper, int scale = 3);

// Parses a printer stream, prints it on paper `width` dots wide and saves the picture as PNG.
// Returns false when the file cannot be written; `problems` gets what the stream held that this
// tool never sends.
bool WritePreviewPng(std::string_view stream, const QString& path, int width,
                     std::vector<std::string>& problems);

// Makes sure a QGuiApplication exists, as fonts need one; creates an offscreen one if not.
void EnsureGuiApplication();

}  // namespace kestrava
