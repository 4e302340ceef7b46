#include "bundle/strings_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace bundle {
namespace {

// Encodes one code point in one to four bytes by its range; e.g. U+00E9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// String tables are often saved as UTF-16 with a byte-order mark; everything else is UTF-8.
std::string toUtf8(std::string_view bytes) {
  // Builds a 16-bit unit from the pair of bytes at `i` in the file's byte order; e.g. FF FE then
  // 41 00 reads the unit 0x0041, "A".
  auto unit = [&](size_t i, bool little) {
    const auto lo = static_cast<unsigned char>(bytes[i + (little ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(bytes[i + (little ? 1 : 0)]);
    return static_cast<uint32_t>(hi << 8 | lo);
  };
  // A UTF-8 byte-order mark is dropped and the rest is returned unchanged.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
    return std::string(bytes.substr(3));
  if (bytes.size() < 2) return std::string(bytes);
  const bool le = bytes.substr(0, 2) == "\xFF\xFE";
  const bool be = bytes.substr(0, 2) == "\xFE\xFF";
  if (!le && !be) return std::string(bytes);
  std::string out;
  // Starts past the two-byte mark; an odd last byte has no partner and is dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    uint32_t cp = unit(i, le);
    // A high surrogate followed by a low one becomes one character: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. Otherwise the unit is encoded on its own.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2, le);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    appendUtf8(out, cp);
  }
  return out;
}

// The old-style property-list grammar of string tables: "key" = "value"; with /* */ and //
// comments, unquoted keys of plain characters, and "key"; meaning the value is the key.
class StringsParser {
 public:
  explicit StringsParser(std::string_view text) : s_(text) {}

  // Each entry is a key, optionally "=" and a value, then ";"; a key given twice keeps its last
  // value.
  foundation::Result<std::map<std::string, std::string, std::less<>>> parse() {
    std::map<std::string, std::string, std::less<>> table;
    while (true) {
      if (auto err = skipSpaceAndComments()) return *err;
      if (pos_ >= s_.size()) break;
      auto key = readString();
      if (!key) return key.error();
      if (auto err = skipSpaceAndComments()) return *err;
      // Without "=", the value is the key itself, so "OK"; maps "OK" to "OK".
      std::string value = *key;
      if (peek() == '=') {
        ++pos_;
        if (auto err = skipSpaceAndComments()) return *err;
        auto v = readString();
        if (!v) return v.error();
        value = std::move(v).value();
        if (auto err = skipSpaceAndComments()) return *err;
      }
      if (peek() != ';') return error("expected ';'");
      ++pos_;
      table[std::move(key).value()] = std::move(value);
    }
    return table;
  }

 private:
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

  foundation::Error error(std::string what) const {
    const long line = 1 + std::count(s_.begin(), s_.begin() + static_cast<long>(pos_), '\n');
    return foundation::cocoaError::readCorrupt("Localizable.strings: " + what + " on line " +
                                               std::to_string(line));
  }

  // Only an unterminated block comment is an error; a line comment may run to the end of the text.
  std::optional<foundation::Error> skipSpaceAndComments() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (s_.substr(pos_, 2) == "//") {
        const size_t end = s_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? s_.size() : end + 1;
      } else if (s_.substr(pos_, 2) == "/*") {
        const size_t end = s_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return error("unterminated comment");
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return std::nullopt;
  }

  static bool isBareChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' ||
           c == ':' || c == '/' || c == '-';
  }

  // Reads a quoted string with escapes, or else a run of bare characters; an empty bare run is an
  // error.
  foundation::Result<std::string> readString() {
    if (peek() != '"') {
      const size_t start = pos_;
      while (pos_ < s_.size() && isBareChar(s_[pos_])) ++pos_;
      if (pos_ == start) return error("expected a string");
      return std::string(s_.substr(start, pos_ - start));
    }
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= s_.size()) return error("unterminated string");
      const char c = s_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return error("unterminated string");
      const char e = s_[pos_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'v':
          out += '\v';
          break;
        case 'U':
        case 'u': {
          auto cp = readHex4();
          if (!cp) return error("bad \\U escape");
          uint32_t code = *cp;
          // A high surrogate followed by \Uxxxx low surrogate forms one character.
          if (code >= 0xD800 && code < 0xDC00 && s_.substr(pos_, 2) == "\\U") {
            pos_ += 2;
            auto low = readHex4();
            if (!low || *low < 0xDC00 || *low >= 0xE000) return error("bad surrogate pair");
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          }
          appendUtf8(out, code);
          break;
        }
        default:
          // Takes up to three octal digits: "\101" is 65, "A"; the largest, "\777", is 511 and
          // becomes two UTF-8 bytes.
          if (e >= '0' && e <= '7') {
            uint32_t v = static_cast<uint32_t>(e - '0');
            for (int k = 0; k < 2 && peek() >= '0' && peek() <= '7'; ++k) {
              v = v * 8 + static_cast<uint32_t>(s_[pos_++] - '0');
            }
            appendUtf8(out, v);
          } else {
            out += e;  // \" \\ \' and any other character stand for themselves
          }
      }
    }
  }

  // Needs exactly four hex digits; on failure the position is not moved.
  std::optional<uint32_t> readHex4() {
    if (pos_ + 4 > s_.size()) return std::nullopt;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[pos_ + k];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    pos_ += 4;
    return v;
  }

  // A view into the caller's text, which must outlive the parser.
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

foundation::Result<std::map<std::string, std::string, std::less<>>> parseStringsFile(
    std::string_view text) {
  // The converted text is kept in a local so the parser's view stays valid while it runs.
  const std::string utf8 = toUtf8(text);
  return StringsParser(utf8).parse();
}

}  // namespace bundle
