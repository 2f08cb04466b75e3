// Numbers and text of the SVG writer: fixed decimals from the exact value, and text that stays
// well-formed XML whatever bytes it was given.
#include <gtest/gtest.h>

#include "commands/SvgText.h"

namespace kavri {
namespace {

// Compares decimalText and xmlEscaped with tables of exact results; the two tests share no state.
TEST(DecimalText, FixedAndTrimmed) {
  struct NumberCase {
    double value;
    int decimals;
    bool trim;
    const char* expected;
  };
  // 10.125 is exact in binary, so it is a true tie and goes to the even digit, 10.12. Trimming
  // turns 370.00 into 370, point included, and -0.001 rounds to a zero without its sign.
  const NumberCase cases[] = {
      {40.0, 0, false, "40"},      {0.05, 2, false, "0.05"}, {12.5, 2, true, "12.5"},
      {370.0, 2, true, "370"},     {-0.001, 2, true, "0"},   {306.4, 2, true, "306.4"},
      {10.125, 2, false, "10.12"}, {0.15, 2, false, "0.15"}, {100.0, 0, false, "100"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(decimalText(c.value, c.decimals, c.trim), c.expected);
  }
}

TEST(XmlEscaped, MarkupAndBadBytes) {
  struct TextCase {
    std::string text;
    std::string expected;
  };
  // Each bad byte gets its own question mark, so the surrogate's three bytes become three. EF BF
  // BE is well-formed UTF-8, but XML does not allow its character, U+FFFE.
  const TextCase cases[] = {
      {"a & b <c> \"d\" 'e'", "a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;"},
      {"\xC3\x85\xC2\xB2 \xE2\x80\x94 \xF0\x9F\x98\x80",
       "\xC3\x85\xC2\xB2 \xE2\x80\x94 \xF0\x9F\x98\x80"},
      {"tab\there, bell\a, delete\x7F", "tab?here, bell?, delete?"},
      {"lone \xC3 lead, stray \x85 follower", "lone ? lead, stray ? follower"},
      {"overlong \xC0\xAF, surrogate \xED\xA0\x80", "overlong ??, surrogate ???"},
      {"cut at the end \xE2\x80", "cut at the end ??"},
      {"not a character \xEF\xBF\xBE", "not a character ???"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(xmlEscaped(c.text), c.expected);
  }
}

} // namespace
} // namespace kavri
