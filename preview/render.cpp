/*
 * Turns a printer stream into a PNG picture. WritePreviewPng leads the way: it parses the stream,
 * refuses paper that is too long, loads the font, prints onto a dot grid through
 * FreeTypeFont::Draw, has RenderPaper turn each dot into a small disc, and hands the pixels to
 * WritePng. Saving goes through a scratch file that is renamed onto the target, and the reason for
 * a failure travels from SavePng to WritePng in errno.
 */
#include "preview/render.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "encoding/codepage.h"
#include "i18n/translation.h"

namespace kestrava {
namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// The collection's second face is the monospaced one.
constexpr FT_Long kMonoFace = 1;

struct File {
  explicit File(const std::string& path, const char* mode)
      : handle(std::fopen(path.c_str(), mode)) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (handle) std::fclose(handle);
  }
  std::FILE* handle;
};

}  // namespace

struct FreeTypeFont::Handles {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The face goes first, as closing the library also frees the faces still open in it. Either may
  // be null when Load gave up halfway.
  ~Handles() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

Result<FreeTypeFont> FreeTypeFont::Load() {
  auto handles = std::make_unique<Handles>();
  // Stops at the first step that fails; the Handles destructor then frees what was opened. A pixel
  // width of 0 means the same as the height.
  if (FT_Init_FreeType(&handles->library) != 0 ||
      FT_New_Face(handles->library, kFontPath, kMonoFace, &handles->face) != 0 ||
      FT_Set_Pixel_Sizes(handles->face, 0, kTextHeight) != 0) {
    return Fail(
        Translated("cannot load the preview's font {1} (Debian's fonts-wqy-microhei)", kFontPath));
  }
  return FreeTypeFont(std::move(handles));
}

FreeTypeFont::FreeTypeFont(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
// Defined here, where Handles is complete, because the unique_ptr must be able to delete it. A
// moved-from font has no face left and must not draw.
FreeTypeFont::FreeTypeFont(FreeTypeFont&&) noexcept = default;
FreeTypeFont::~FreeTypeFont() = default;

// Draws the first character only; empty or undecodable text, or a glyph that fails to load, gives
// a blank cell. Each call overwrites the face's glyph slot, so one font must not draw in two
// threads at once.
DotImage FreeTypeFont::Draw(std::string_view character, int width) const {
  DotImage cell(width, kTextHeight);
  const Decoded decoded = DecodeUtf8(character, 0);
  if (character.empty() || decoded.length == 0) return cell;
  FT_Face face = handles_->face;
  if (FT_Load_Char(face, decoded.code_point, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    return cell;
  }
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  // Centred in its cell, standing on the baseline that the font's descent leaves at the bottom.
  const int advance = static_cast<int>(face->glyph->advance.x >> 6);
  // FreeType counts in 1/64 dots here and the descender is negative: -256 is -4 dots, which puts
  // the baseline at row 12. A bitmap_top of 11 then starts the glyph at row 1.
  const int baseline = kTextHeight + static_cast<int>(face->size->metrics.descender >> 6);
  const int left = (width - advance) / 2 + face->glyph->bitmap_left;
  const int top = baseline - face->glyph->bitmap_top;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    // The cast keeps the product signed, as a bitmap's pitch may be negative.
    const unsigned char* bits = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      // Eight dots to a byte, the leftmost in the top bit: column 10 is bit 0x20 of byte 1.
      if (!(bits[column / 8] & (0x80 >> (column % 8)))) continue;
      const int x = left + static_cast<int>(column);
      const int y = top + static_cast<int>(row);
      if (x >= 0 && x < width && y >= 0 && y < kTextHeight) cell.Set(x, y);
    }
  }
  return cell;
}

RgbImage RenderPaper(const DotImage& paper, int scale) {
  scale = std::max(scale, 1);
  const int margin = 4 * scale;
  RgbImage image;
  image.width = paper.width() * scale + 2 * margin;
  image.height = paper.height() * scale + 2 * margin;
  constexpr std::uint8_t kPaper[3] = {252, 251, 246};
  constexpr std::uint8_t kInk[3] = {38, 36, 48};
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = kPaper[i % 3];

  // Each dot is a disc as wide as its cell, its edge smoothed by sampling every pixel 4 x 4 times.
  constexpr int kSamples = 4;
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(scale) * scale);
  const double radius = scale * 0.5;
  for (int py = 0; py < scale; ++py) {
    for (int px = 0; px < scale; ++px) {
      int inside = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double dx = px + (sx + 0.5) / kSamples - radius;
          const double dy = py + (sy + 0.5) / kSamples - radius;
          // At scale 3 the radius is 1.5: a corner pixel has 8 of its 16 samples inside and gets
          // 127, the other five pixels get 255.
          inside += dx * dx + dy * dy <= radius * radius;
        }
      }
      coverage[static_cast<std::size_t>(py) * scale + px] =
          static_cast<std::uint8_t>(inside * 255 / (kSamples * kSamples));
    }
  }
  for (int y = 0; y < paper.height(); ++y) {
    for (int x = 0; x < paper.width(); ++x) {
      if (!paper.At(x, y)) continue;
      for (int py = 0; py < scale; ++py) {
        for (int px = 0; px < scale; ++px) {
          const int a = coverage[static_cast<std::size_t>(py) * scale + px];
          std::uint8_t* pixel =
              &image.pixels[(static_cast<std::size_t>(margin + y * scale + py) * image.width +
                             margin + x * scale + px) *
                            3];
          // Adding 127 rounds to the nearest value: coverage 0 gives the paper colour, 255 the
          // ink, and 127 a red of 145.
          for (int c = 0; c < 3; ++c)
            pixel[c] = static_cast<std::uint8_t>((kPaper[c] * (255 - a) + kInk[c] * a + 127) / 255);
        }
      }
    }
  }
  return image;
}

namespace {

[[nodiscard]] bool WritePngTo(const RgbImage& image, std::FILE* file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports its errors by jumping back here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, &image.pixels[static_cast<std::size_t>(y) * image.width * 3]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Flushing brings out write errors, such as a full disk, that could otherwise still wait in the
  // buffer.
  return std::fflush(file) == 0 && !std::ferror(file);
}

// Saves a picture as PNG; false, with errno saying why, when it cannot.
[[nodiscard]] bool SavePng(const RgbImage& image, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  // A device or a pipe cannot be replaced; it takes the picture as it is written.
  if (exists && !fs::is_regular_file(path, ec)) {
    File file(path, "wb");
    return file.handle && WritePngTo(image, file.handle);
  }
  // The picture goes into a new file beside its target and takes the target's name only once it
  // is whole, so a failure never touches a picture already there; through a link, the file the
  // link leads to is the one replaced.
  const fs::path target = exists ? fs::canonical(path, ec) : fs::path(path);
  // Also catches an error from the first lookup, which leaves exists false; a file that is merely
  // missing leaves ec clear.
  if (ec) return false;
  // Renaming over a picture needs only its folder to be writable; a picture that may not be
  // written stays as it is, as a copy without force leaves it.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // In the target's own folder, so that the rename need not cross file systems; mkstemp overwrites
  // the X's in place.
  std::string scratch = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(scratch.data());
  if (fd < 0) return false;
  struct stat info {};
  // mkstemp makes a file for its owner alone, so the mode is set by hand: that of the picture
  // replaced or, for a new one, 0666 less the umask, which is 0644 with 022. The umask can be read
  // only by setting it.
  mode_t mode = 0666;
  if (exists && ::stat(target.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  std::FILE* file = ::fchmod(fd, mode) == 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!file) {
    ::close(fd);
    ::unlink(scratch.c_str());
    return false;
  }
  const bool written = WritePngTo(image, file);
  // The order matters: the file is closed whatever happened, and renamed only when writing and
  // closing both worked.
  if (std::fclose(file) != 0 || !written || ::rename(scratch.c_str(), target.c_str()) != 0) {
    // unlink may change errno, which WritePng still has to read.
    const int error = errno;
    ::unlink(scratch.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace

Result<void> WritePng(const RgbImage& image, const std::string& path) {
  // Cleared so that an older error is not reported; a failure that sets no errno, as one inside
  // libpng may, gets the message without a reason.
  errno = 0;
  if (SavePng(image, path)) return {};
  const int error = errno;
  return Fail(error != 0 ? Translated("cannot write {1}: {2}", path, std::strerror(error))
                         : Translated("cannot write {1}", path));
}

// The header gives the size, then the pixels are read and converted to RGB, rows packed without
// padding. When only the second step fails, the image has already been resized and its content
// means nothing.
[[nodiscard]] bool ReadPng(const std::string& path, RgbImage& image) {
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&read, path.c_str())) return false;
  read.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(read.width);
  image.height = static_cast<int>(read.height);
  image.pixels.resize(PNG_IMAGE_SIZE(read));
  if (!png_image_finish_read(&read, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&read);
    return false;
  }
  return true;
}

// The problems are replaced once printing is done, so they are there even when the file then
// cannot be written, but stay untouched when the paper is too long or the font fails to load.
Result<void> WritePreviewPng(std::string_view stream, const std::string& path, int width,
                             std::vector<std::string>& problems) {
  const std::vector<StreamElement> elements = ParseStream(stream);
  // Measured before anything is drawn or opened: the picture's memory grows with its length.
  const std::uint64_t length = PaperLength(elements, width);
  if (length > MaxPreviewLength(width)) {
    return Fail(Translated(
        "the receipt would be {1} dots long; a preview {2} dots wide holds at most {3}",
        std::to_string(length), std::to_string(width), std::to_string(MaxPreviewLength(width))));
  }
  const Result<FreeTypeFont> font = FreeTypeFont::Load();
  if (!font) return Unexpected{font.error()};
  PrintedPaper printed = PrintOnPaper(elements, *font, width);
  problems = std::move(printed.problems);
  return WritePng(RenderPaper(printed.paper), path);
}

}  // namespace kestrava
