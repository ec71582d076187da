#include "Codepage.h"

#include <cerrno>
#include <cstring>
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
  // malformed character costs only itself. The text is converted straight into
  // the result, which grows by doubling when it runs out of room: a text that
  // converts cleanly takes one call of iconv however long it is (a call per
  // small buffer made a megabytes long text cost one check of all the input
  // left per call under the sanitizers, quadratic in its length).
  std::string run(std::string_view in, std::size_t unit, const char* bad) {
    if (!ok()) return std::string(in);
    const std::size_t badSize = std::strlen(bad);
    std::string out(in.size() * 2 + 16, '\0');
    std::size_t used = 0;
    const auto room = [&](std::size_t wanted) {
      while (out.size() - used < wanted) out.resize(out.size() * 2);
    };
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    while (left > 0) {
      room(16);
      char* dst = out.data() + used;
      std::size_t space = out.size() - used;
      const std::size_t r = iconv(cd_, &src, &left, &dst, &space);
      used = static_cast<std::size_t>(dst - out.data());
      if (r == static_cast<std::size_t>(-1)) {
        if (errno == E2BIG) {
          out.resize(out.size() * 2);
          continue;
        }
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
        room(badSize);
        out.replace(used, badSize, bad, badSize);
        used += badSize;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    out.resize(used);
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
