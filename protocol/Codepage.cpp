#include "Codepage.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace {

// iconv descriptors carry shift state, so each conversion gets its own.
class Converter {
public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts one character at a time on failure so a single unmappable or
  // malformed character costs only itself.
  std::string run(std::string_view in, std::size_t unit, const char* bad) {
    std::string out;
    if (!ok()) return std::string(in);
    out.reserve(in.size() * 2 + 4);
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char buf[256];
    while (left > 0) {
      char* dst = buf;
      std::size_t room = sizeof buf;
      std::size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(buf, static_cast<std::size_t>(dst - buf));
      if (r == static_cast<std::size_t>(-1)) {
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: skip one character of the input.
        std::size_t skip = unit;
        if (unit == 1 && left > 0) {
          // UTF-8: skip the lead byte and its continuation bytes.
          unsigned char lead = static_cast<unsigned char>(*src);
          skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
          std::size_t k = 1;
          while (k < skip && k < left && (static_cast<unsigned char>(src[k]) & 0xC0) == 0x80) ++k;
          skip = k;
        }
        if (skip > left) skip = left;
        src += skip;
        left -= skip;
        out += bad;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

private:
  iconv_t cd_;
};

}  // namespace

std::string Utf8ToCp1251(std::string_view utf8) {
  Converter c("CP1251", "UTF-8");
  return c.run(utf8, 1, "?");
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
  Converter c("UTF-8", "CP1251");
  return c.run(cp1251, 1, "\xEF\xBF\xBD");
}

char Utf16UnitToCp1251(std::uint16_t unit) {
  char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  Converter c("CP1251", "UTF-16LE");
  std::string out = c.run(std::string_view(in, 2), 2, "?");
  return out.size() == 1 ? out[0] : '?';
}
