// Loaded before the C library (LD_PRELOAD), it makes the programs run on a C library that has no
// converter for code page 936, as some small systems' libraries are built.
#include <dlfcn.h>
#include <iconv.h>
#include <string.h>

#include <cerrno>

namespace {

bool NamesCodePage936(const char* code_set) {
  return strcasestr(code_set, "936") != nullptr || strcasestr(code_set, "GBK") != nullptr ||
         strcasestr(code_set, "GB18030") != nullptr;
}

}  // namespace

extern "C" iconv_t iconv_open(const char* to, const char* from) {
  using Open = iconv_t (*)(const char*, const char*);
  static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "iconv_open"));
  if (NamesCodePage936(to) || NamesCodePage936(from)) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  return real(to, from);
}
