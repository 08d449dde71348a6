// UTF-8 checks and the Windows-1252 and UTF-16LE conversions.
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

namespace {

TEST(TextEncodingTest, Utf8ValidityRejectsMalformedForms) {
    EXPECT_TRUE(platform::IsValidUtf8("plain"));
    EXPECT_TRUE(platform::IsValidUtf8("Résumé 履歴書 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(platform::IsValidUtf8("caf\xe9"));          // Windows-1252 é
    EXPECT_FALSE(platform::IsValidUtf8("\xC0\xAF"));         // overlong "/"
    EXPECT_FALSE(platform::IsValidUtf8("\xED\xA0\x80"));     // a surrogate
    EXPECT_FALSE(platform::IsValidUtf8("\xE2\x82"));         // cut short
    EXPECT_FALSE(platform::IsValidUtf8("\xF4\x90\x80\x80")); // past U+10FFFF
}

TEST(TextEncodingTest, Windows1252MapsTheHighControls) {
    EXPECT_EQ(platform::Windows1252ToUtf8("\x80\x96\x93\x9f\xe9\xff"), "€–“Ÿéÿ");
    EXPECT_EQ(platform::Windows1252ToUtf8("\x81"), "\xC2\x81"); // undefined code kept
    EXPECT_EQ(platform::DecodeUtf8OrWindows1252("Grüße"), "Grüße");
    EXPECT_EQ(platform::DecodeUtf8OrWindows1252("Gr\xfc\xdf"
                                                "e"),
              "Grüße");
}

TEST(TextEncodingTest, Utf16RoundTripWithSurrogatePairs) {
    const std::string text = "a\xC3\xA9\xE5\xB1\xA5\xF0\x9F\x98\x80";
    const auto bytes = platform::Utf8ToUtf16Le(text);
    EXPECT_EQ(bytes.size(), 10u);
    EXPECT_EQ(platform::Utf16LeToUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()}),
              text);
    // A lone high surrogate becomes U+FFFD; an odd trailing byte is ignored.
    EXPECT_EQ(platform::Utf16LeToUtf8(std::string_view("\x00\xD8\x41\x00\x42", 5)), "\xEF\xBF\xBD"
                                                                                    "A");
}

} // namespace
