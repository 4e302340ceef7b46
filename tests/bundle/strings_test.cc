/*
 * Checks parseStringsFile, which turns the text of a strings table into a key-to-value map. In the
 * first test, each case must parse and map one key to one value. The cases cover comments between
 * tokens, backslash and \U escapes (a surrogate pair joins into one code point), UTF-8 and
 * little-endian UTF-16 byte-order marks, bare and lone keys, and a repeated key. The second test
 * needs every malformed table to fail with a message that mentions a line, and a table of only a
 * comment to parse as empty.
 */
#include <gtest/gtest.h>

#include "bundle/bundle.h"

namespace bundle {
namespace {

TEST(StringsFile, ParsesEntriesCommentsAndEscapes) {
  const struct {
    const char* name;
    std::string text;
    const char* key;
    const char* value;
  } cases[] = {
      {"plain", R"("A" = "b";)", "A", "b"},
      {"block and line comments",
       "/* title */\n// note\n\"A\" /* in between */ = // here\n \"b\" ; // end", "A", "b"},
      {"escaped quote and backslash", R"("A" = "say \"hi\" \\ bye";)", "A", "say \"hi\" \\ bye"},
      {"newline and tab", R"("A" = "one\ntwo\tthree";)", "A", "one\ntwo\tthree"},
      {"unicode escape", R"("A" = "aujourd\U2019hui";)", "A", "aujourd\u2019hui"},
      {"surrogate pair", R"("A" = "\UD83D\UDE00";)", "A", "\U0001F600"},
      {"raw UTF-8", "\"Cargando ánimo...\" = \"Carregando humor…\";", "Cargando ánimo...",
       "Carregando humor…"},
      {"bare key", "KEY_1 = \"v\";", "KEY_1", "v"},
      {"key alone means itself", R"("Hoy";)", "Hoy", "Hoy"},
      {"percent formats stay as written", R"("N" = "%lld días";)", "N", "%lld días"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF\"A\" = \"b\";", "A", "b"},
      {"UTF-16 little endian", std::string("\xFF\xFE\"\0A\0\"\0=\0\"\0\xE9\0\"\0;\0", 18), "A",
       "\u00E9"},
      {"last of a repeated key wins", R"("A" = "1"; "A" = "2";)", "A", "2"},
  };
  for (const auto& c : cases) {
    auto table = parseStringsFile(c.text);
    // When parsing fails, the result holds an error, and its description says why this case
    // failed.
    ASSERT_TRUE(table) << c.name << ": " << table.error().localizedDescription;
    auto it = table->find(c.key);
    // An ASSERT leaves the whole test, so cases after a missing key are not checked.
    ASSERT_NE(it, table->end()) << c.name;
    EXPECT_EQ(it->second, c.value) << c.name;
  }
}

TEST(StringsFile, RefusesBrokenTables) {
  for (const char* text : {
           R"("A" = "b")",           // no semicolon
           R"("A" = "b)",            // unterminated string
           R"("A" = "b"; /* open)",  // unterminated comment
           R"("A" = ;)",             // no value
           R"("A" "b";)",            // no equals sign
           R"("A" = "\U12";)",       // short unicode escape
       }) {
    auto table = parseStringsFile(text);
    EXPECT_FALSE(table) << text;
    if (!table) {
      // Each parse error must say where it happened, so its description has to name a line.
      EXPECT_NE(table.error().localizedDescription.find("line"), std::string::npos);
    }
  }
  // A file of comments alone is a valid, empty table, not an error.
  auto empty = parseStringsFile("/* nothing */\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace bundle
