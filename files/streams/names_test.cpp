// Name forming and the name rule, over 50-character texts and the longer
// text of the blank-name prompt.
#include <gtest/gtest.h>

#include <string>

#include "files/streams/streams.h"

namespace {

using files::streams::FileName;
using files::streams::NameKind;

// The text blank-padded to `width` characters, as a reply fills it.
std::string padded(const std::string& text, size_t width = files::streams::TEXT_LENGTH) {
  std::string out = text;
  out.resize(width, ' ');
  return out;
}

FileName formed(const std::string& text) { return files::streams::form_name(text.data(), text.size()); }

struct NameCase {
  const char* label;
  std::string text;  // padded to 50 unless already 50 long
  NameKind kind;
  std::string name;  // the formed name (also kept for a rejected one)
};

class NameRule : public testing::TestWithParam<NameCase> {};

TEST_P(NameRule, FormsNameAndAppliesRule) {
  const NameCase& c = GetParam();
  const FileName name = formed(padded(c.text));
  EXPECT_EQ(name.kind, c.kind);
  EXPECT_EQ(std::string(name.bytes, name.length), c.name);
  EXPECT_EQ(name.bytes[name.length], '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameRule,
    testing::Values(
        NameCase{"plain", "data.txt", NameKind::usable, "data.txt"}, NameCase{"all_blanks", "", NameKind::blank, ""},
        NameCase{"two_slashes", "a//b", NameKind::rejected, "a//b"},
        NameCase{"backslash_slash", "a\\/b", NameKind::rejected, "a\\/b"},
        NameCase{"slash_backslash", "a/\\b", NameKind::usable, "a/\\b"},
        NameCase{"two_backslashes", "a\\\\b", NameKind::usable, "a\\\\b"},
        NameCase{"blank_before_slash", "a /b", NameKind::rejected, "a /b"},
        NameCase{"blank_before_backslash", "a \\b", NameKind::rejected, "a \\b"},
        NameCase{"leading_blank_then_separator", " /tmp/x", NameKind::rejected, " /tmp/x"},
        NameCase{"separator_first", "/tmp/x", NameKind::usable, "/tmp/x"},
        NameCase{"root_alone", "/", NameKind::usable, "/"},
        NameCase{"separator_before_trailing_blank", "dir/", NameKind::usable, "dir/"},
        NameCase{"separator_as_50th", std::string(49, 'a') + "/", NameKind::rejected, std::string(49, 'a') + "/"},
        NameCase{"backslash_as_50th", std::string(49, 'a') + "\\", NameKind::rejected, std::string(49, 'a') + "\\"},
        NameCase{"separator_as_49th", std::string(48, 'a') + "/", NameKind::usable, std::string(48, 'a') + "/"},
        NameCase{"fifty_characters", std::string(50, 'b'), NameKind::usable, std::string(50, 'b')},
        NameCase{"two_leading_blanks_kept", "  ab", NameKind::usable, "  ab"},
        NameCase{"inner_blanks_kept", "a b  c   ", NameKind::usable, "a b  c"},
        NameCase{"wildcards_ordinary", "f*?.txt", NameKind::usable, "f*?.txt"},
        NameCase{"tab_is_no_blank", "\t", NameKind::usable, "\t"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(NameForming, NulByteStaysInTheName) {
  const FileName name = formed(padded(std::string("ab\0cd", 5)));
  EXPECT_EQ(name.kind, NameKind::usable);
  EXPECT_TRUE(name.has_nul);
  EXPECT_EQ(std::string(name.bytes, name.length), std::string("ab\0cd", 5));

  EXPECT_FALSE(formed(padded("abcd")).has_nul);
}

TEST(NameForming, NulBeforeTrailingBlanksIsKept) {
  // A NUL byte is no blank: it stays the name's last character.
  const FileName name = formed(padded(std::string("x\0", 2)));
  EXPECT_EQ(name.length, 2u);
  EXPECT_TRUE(name.has_nul);
}

TEST(NameForming, LongPromptTextTestsItsOwnLastCharacter) {
  // The blank-name prompt forms the name from a 255-character text: a
  // separator in position 50 is then followed by a blank and accepted.
  const std::string at_50 = std::string(49, 'a') + "/";
  EXPECT_EQ(formed(padded(at_50, 255)).kind, NameKind::usable);
  EXPECT_EQ(formed(padded(at_50, 255)).length, 50u);

  const std::string at_255 = std::string(254, 'a') + "/";
  const FileName name = formed(at_255);
  EXPECT_EQ(name.kind, NameKind::rejected);
  EXPECT_EQ(name.length, 255u);

  EXPECT_EQ(formed(std::string(255, 'c')).length, 255u);
  EXPECT_EQ(formed(std::string(255, ' ')).kind, NameKind::blank);
}

}  // namespace
