#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <stop_token>
#include <string>
#include <utility>

#include "i18n/translation.h"
#include "render/render.h"
#include "system/unique_fd_posix.h"

namespace kestrava {
namespace {

// A C stream that closes itself, unless its close is asked for, whose outcome then counts.
struct File {
  explicit File(std::FILE* opened) : handle(opened) {}
  File(const std::string& path, const char* mode) : handle(std::fopen(path.c_str(), mode)) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { static_cast<void>(Close()); }
  // Returns what fclose returned, or 0 when there was nothing to close.
  int Close() { return handle ? std::fclose(std::exchange(handle, nullptr)) : 0; }
  std::FILE* handle;
};

// Encodes the picture as PNG through libpng, which hands its bytes to `write` and then `flush`;
// false, at the next row, once `stop` asks.
[[nodiscard]] bool EncodeWith(const RgbImage& image, void* sink, png_rw_ptr write,
                              png_flush_ptr flush, const std::stop_token& stop = {}) {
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
  png_set_write_fn(png, sink, write, flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Unfiltered rows: a receipt's dots repeat from glyph to glyph, which the compression finds
  // itself; the filters libpng tries by default took a third of the time and made larger files.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    if (stop.stop_requested()) {
      png_destroy_write_struct(&png, &info);
      return false;
    }
    png_write_row(
        png,
        &image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 3]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

[[nodiscard]] bool WritePngTo(const RgbImage& image, std::FILE* file) {
  const png_rw_ptr write = [](png_structp png, png_bytep bytes, png_size_t count) {
    if (std::fwrite(bytes, 1, count, static_cast<std::FILE*>(png_get_io_ptr(png))) != count) {
      png_error(png, "write");
    }
  };
  const png_flush_ptr flush = [](png_structp) {};
  return EncodeWith(image, file, write, flush) && std::fflush(file) == 0 && !std::ferror(file);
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
  if (ec) return false;
  // Renaming over a picture needs only its folder to be writable; a picture that may not be
  // written stays as it is, as a copy without force leaves it.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string scratch = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkstemp(scratch.data()));
  if (!fd) return false;
  struct stat info {};
  mode_t mode = 0666;
  if (exists && ::stat(target.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  File file(::fchmod(fd.get(), mode) == 0 ? ::fdopen(fd.get(), "wb") : nullptr);
  if (!file.handle) {
    ::unlink(scratch.c_str());
    return false;
  }
  // The stream closes the descriptor from here on.
  static_cast<void>(fd.Release());
  const bool written = WritePngTo(image, file.handle);
  if (file.Close() != 0 || !written || ::rename(scratch.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(scratch.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace

Result<void> WritePng(const RgbImage& image, const std::string& path) {
  errno = 0;
  if (SavePng(image, path)) return {};
  const int error = errno;
  return Fail(error != 0 ? Translated("cannot write {1}: {2}", path, std::strerror(error))
                         : Translated("cannot write {1}", path));
}

Result<std::string> EncodePng(const RgbImage& image, const std::stop_token& stop) {
  std::string bytes;
  const png_rw_ptr write = [](png_structp png, png_bytep data, png_size_t count) {
    // No exception may cross libpng's C frames: running out of memory is its own error instead.
    bool held = true;
    try {
      static_cast<std::string*>(png_get_io_ptr(png))
          ->append(reinterpret_cast<const char*>(data), count);
    } catch (const std::bad_alloc&) {
      held = false;
    }
    if (!held) png_error(png, "out of memory");
  };
  const png_flush_ptr flush = [](png_structp) {};
  if (!EncodeWith(image, &bytes, write, flush, stop)) {
    return Fail(stop.stop_requested() ? Translated("interrupted")
                                      : Translated("cannot encode the picture"));
  }
  return bytes;
}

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

}  // namespace kestrava
