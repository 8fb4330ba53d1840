// Texts from captures hold any byte: the archive gives back what it was
// given, byte for byte, on both back ends, and a second reception of such a
// record is still known as one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/stored_text.h"
#include "archive_fixture.h"

namespace sorvane::archive {
namespace {

/// Every byte from 0x80 to 0xFF, FF again at the end.
std::string HighBytes() {
    std::string text;
    for (int b = 0x80; b <= 0xFF; ++b) text += static_cast<char>(b);
    return text + '\xFF';
}

TEST(StoredText, AnyBytesComeBackAndUtf8IsStoredAsItIs) {
    struct Case {
        std::string bytes;
        bool storedAsItIs;
    };
    const std::string mark(kStoredTextMark);
    const Case cases[] = {
        {"2026-12-12 10:00:00", true},
        {"/cap/caf\xC3\xA9.kss", true},        // UTF-8 é: as archives held it before
        {"/cap/caf\xE9.kss", false},           // Latin-1 é
        {"2026-12-12 10:00:\xFF\xFF", false},  // FF in a time text
        {HighBytes(), false},                  //
        {std::string("a\0b", 3), false},       // PostgreSQL's texts hold no NUL
        {"\xC0\xAF", false},                   // an overlong '/'
        {"\xED\xA0\x80", false},               // a surrogate
        {"\xF4\x90\x80\x80", false},           // past U+10FFFF
        {"\xE2\x82", false},                   // cut short
        {mark + "x", false},                   // starts with the mark itself
        {"x" + mark, true},                    //
        {"", true},
    };
    for (const Case& c : cases) {
        const std::string stored = ToStoredText(c.bytes);
        EXPECT_TRUE(IsStorableUtf8(stored)) << c.bytes;
        EXPECT_EQ(stored == c.bytes, c.storedAsItIs) << c.bytes;
        EXPECT_EQ(FromStoredText(stored), c.bytes) << c.bytes;
    }
    // A Latin-1 é is stored as the é a reader of the column sees.
    EXPECT_EQ(ToStoredText("caf\xE9"), mark + "caf\xC3\xA9");
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(FromStoredText(ToStoredText(one)), one) << b;
    }
}

TEST_P(ArchiveTest, TextsOfAnyBytesComeBackByteForByte) {
    auto archive = Open();
    ASSERT_TRUE(archive);
    const std::string latin1Name =
        "/cap/r\xE9"
        "ception.kss";
    const std::string utf8Name =
        "/cap/r\xC3\xA9"
        "ception.kss";
    const std::vector<ArchiveRecord> records = {
        Record(Type1(1), HighBytes()),
        Record(Type1(2), "2026-12-12 10:00:\xFF\xFF"),
        Record(Type1(3), "2026-12-12 10:00:00"),
    };
    const auto first = Write(*archive, latin1Name, records);
    EXPECT_EQ(first.added, 3);
    EXPECT_EQ(Write(*archive, utf8Name, {Record(Type1(4), "2026-12-12 10:00:01")}).added, 1);

    const auto back = Records(*archive, {1, std::nullopt, std::nullopt});
    ASSERT_EQ(back.size(), 4u);
    // Receptions without a parsed time come first, in the order archived.
    EXPECT_EQ(back[0].rxTime, HighBytes());
    EXPECT_EQ(back[1].rxTime, "2026-12-12 10:00:\xFF\xFF");
    EXPECT_EQ(back[2].rxTime, "2026-12-12 10:00:00");
    EXPECT_EQ(back[0].frame, records[0].frame);

    auto stats = Stats(*archive);
    ASSERT_EQ(stats.sources.size(), 2u);
    EXPECT_EQ(stats.sources[0].name, latin1Name);
    EXPECT_EQ(stats.sources[1].name, utf8Name);

    // The same file again: every record is known, under the same source.
    const auto again = Write(*archive, latin1Name, records);
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.duplicates, 3);
    stats = Stats(*archive);
    EXPECT_EQ(stats.sources.size(), 2u);
    EXPECT_EQ(stats.sources[0].records, 3);
}

}  // namespace
}  // namespace sorvane::archive
