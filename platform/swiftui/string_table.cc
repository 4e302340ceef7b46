/*
 * Expands a localized printf-style format one specifier at a time, copying other characters
 * through. Each specifier is parsed into an optional position, flags and width, and length
 * letters, which are dropped; the conversion letter then picks how the argument is printed,
 * integer conversions always as long long through snprintf.
 */
#include "swiftui/string_table.h"

#include <cctype>
#include <cstdio>

namespace swiftui {

std::string formatLocalized(std::string_view format, const std::vector<TextArgument>& arguments) {
  std::string out;
  size_t nextArgument = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    // '%%' becomes one '%' and uses no argument.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // %[n$][flags][width][.precision][length]conversion
    size_t j = i + 1;
    std::optional<size_t> position;
    size_t digitsEnd = j;
    while (digitsEnd < format.size() && std::isdigit(static_cast<unsigned char>(format[digitsEnd])))
      ++digitsEnd;
    // Digits count as a position only when '$' follows; in '%5d' they are left for the flags loop
    // and become a width.
    if (digitsEnd > j && digitsEnd < format.size() && format[digitsEnd] == '$') {
      position = std::stoul(std::string(format.substr(j, digitsEnd - j)));
      j = digitsEnd + 1;
    }
    const size_t specStart = j;
    while (j < format.size() &&
           std::string_view("-+ #0123456789.").find(format[j]) != std::string_view::npos)
      ++j;
    const std::string flags(format.substr(specStart, j - specStart));
    while (j < format.size() &&
           std::string_view("hlqLzjt").find(format[j]) != std::string_view::npos)
      ++j;
    // A format ending inside a specifier, such as a trailing '%', is copied from the '%' to the
    // end.
    if (j >= format.size()) {
      out += format.substr(i);
      break;
    }
    const char conversion = format[j];
    // Positional and sequential specifiers are counted apart: '%2$@ %@' prints the second
    // argument, then the first.
    const size_t index = position ? *position - 1 : nextArgument++;
    // '%0$' and specifiers past the last argument, such as '%3$@' with two arguments, are copied
    // as written.
    if (index >= arguments.size() || (position && *position == 0)) {
      out += format.substr(i, j - i + 1);
      i = j;
      continue;
    }
    const TextArgument& arg = arguments[index];
    char buffer[128];
    std::string piece;
    switch (conversion) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        long long v = 0;
        if (auto* iv = std::get_if<int64_t>(&arg))
          v = *iv;
        else if (auto* dv = std::get_if<double>(&arg))
          v = static_cast<long long>(*dv);
        // Example: '%1$lld' with 12 arrives with empty flags and conversion 'd', so spec is '%lld'
        // and piece is '12'; a double argument is cut toward zero first.
        std::string spec = "%" + flags + "ll" + (conversion == 'i' ? 'd' : conversion);
        std::snprintf(buffer, sizeof buffer, spec.c_str(), v);
        piece = buffer;
        break;
      }
      case 'f':
      case 'e':
      case 'g': {
        double v = 0;
        if (auto* dv = std::get_if<double>(&arg))
          v = *dv;
        else if (auto* iv = std::get_if<int64_t>(&arg))
          v = static_cast<double>(*iv);
        std::string spec = "%" + flags + conversion;
        std::snprintf(buffer, sizeof buffer, spec.c_str(), v);
        piece = buffer;
        break;
      }
      // '%@' and '%s' print strings as they are, integers in decimal and doubles by '%g', ignoring
      // any flags.
      case '@':
      case 's':
        if (auto* sv = std::get_if<std::string>(&arg))
          piece = *sv;
        else if (auto* iv = std::get_if<int64_t>(&arg))
          piece = std::to_string(*iv);
        else {
          std::snprintf(buffer, sizeof buffer, "%g", std::get<double>(arg));
          piece = buffer;
        }
        break;
      // An unknown conversion is copied as written but still takes its argument slot.
      default:
        piece = std::string(format.substr(i, j - i + 1));
        break;
    }
    out += piece;
    i = j;
  }
  return out;
}

}  // namespace swiftui
