// Compares receipts' pictures across builds, for the Windows run: the same dots on both systems.
//   kestrava_test_compare_pictures A.png B.png   exit 0 when both hold the same pixels
//   kestrava_test_compare_pictures --ink A.png   prints how many pixels are not the paper's
#include <cstdio>
#include <string>

#include "render/render.h"

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 3 && first == "--ink") {
    kestrava::RgbImage image;
    if (!kestrava::ReadPng(argv[2], image)) return 2;
    long ink = 0;
    for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3) {
      ink += image.pixels[i] != image.pixels[0] || image.pixels[i + 1] != image.pixels[1] ||
             image.pixels[i + 2] != image.pixels[2];
    }
    std::printf("%ld\n", ink);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: kestrava_test_compare_pictures A.png B.png | --ink A.png\n");
    return 2;
  }
  kestrava::RgbImage a;
  kestrava::RgbImage b;
  if (!kestrava::ReadPng(argv[1], a) || !kestrava::ReadPng(argv[2], b)) return 2;
  if (a == b) return 0;
  std::fprintf(stderr, "%s is %dx%d, %s is %dx%d, and their pixels differ\n", argv[1], a.width,
               a.height, argv[2], b.width, b.height);
  return 1;
}
