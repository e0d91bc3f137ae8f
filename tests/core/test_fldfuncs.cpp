/*
 * Table-driven tests for the field helpers: unquoting a string, picking the nth comma-separated
 * field, and turning a font description into text and back. Each case runs under a
 * MessageRecorder, which lets it check how many boxes appeared and with what text, caption, icon
 * and buttons. The PrintTo overloads make the test log name each case by its input, with control
 * characters escaped.
 */
#include "common/fldfuncs.h"
#include "support/msgrecorder.h"
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using namespace kvt;

namespace {

// The start of the message shown when text follows a closing quote. The malformed-font test
// matches on this prefix only.
const QString NotCover = QStringLiteral("Double quoted string do not cover the whole string: ");

struct UnquoteCase {
    const char *input;
    const char *expected;
    const char *message; // empty: no box
};

// The test log names a case by its input (control characters escaped), not by the bytes of the struct.
std::string shown(const char *text) {
    std::string out = "\"";
    for (const char *p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // Bytes below 0x20 are written as \xNN, so a tab shows as \x09 and a line feed as \x0a.
        if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += *p;
        }
    }
    return out + '"';
}

// gtest finds this overload through argument-dependent lookup because it sits in the same
// namespace as UnquoteCase.
void PrintTo(const UnquoteCase &c, std::ostream *os) {
    *os << shown(c.input);
}

class UnquoteTest : public ::testing::TestWithParam<UnquoteCase> {};

TEST_P(UnquoteTest, ResultAndMessage) {
    test::MessageRecorder rec;
    const UnquoteCase &c = GetParam();
    EXPECT_EQ(fldUnquoteStr(QString::fromLatin1(c.input)), QString::fromLatin1(c.expected));
    // An empty message string means the case expects no box at all.
    if (*c.message) {
        ASSERT_EQ(rec.boxes.size(), 1);
        EXPECT_EQ(rec.boxes[0].text, QString::fromLatin1(c.message));
        // The box must carry the application title, no icon, and an OK button only.
        EXPECT_EQ(rec.boxes[0].caption, applicationTitle());
        EXPECT_EQ(rec.boxes[0].icon, MsgIcon::None);
        EXPECT_EQ(rec.boxes[0].buttons, MsgButtons::Ok);
    } else {
        EXPECT_TRUE(rec.boxes.isEmpty()) << rec.texts().join(QLatin1Char('|')).toStdString();
    }
}

// The cases cover these rules. Blanks and control characters at either end are trimmed. A doubled
// quote inside quotes becomes one quote. Quoted parts next to plain text are joined without a
// message. Text after a closing quote is dropped and reported. In "\"a\"\"" the doubled quote uses
// up the closing quote, so the result is a" with the missing-quote message.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnquoteTest,
    ::testing::Values(
        UnquoteCase{"", "", ""}, UnquoteCase{" \t\x01 ", "", ""},
        UnquoteCase{"  plain text \r\n", "plain text", ""}, UnquoteCase{"\"ab\"\"c\"", "ab\"c", ""},
        UnquoteCase{"x\"y\"", "xy", ""}, UnquoteCase{" \"a b\" ", "a b", ""},
        UnquoteCase{"\"abc", "abc", "Missing double quote at end of string: \"\"abc\"."},
        UnquoteCase{"\"ab\"c", "ab", "Double quoted string do not cover the whole string: \"\"ab\"c\"."},
        UnquoteCase{"a\"\"b", "a", "Double quoted string do not cover the whole string: \"a\"\"b\"."},
        UnquoteCase{"\"a\"\"", "a\"", "Missing double quote at end of string: \"\"a\"\"\"."}));

// n is the field number counted from 1, and boxes is the expected number of message boxes.
struct ExtractCase {
    const char *input;
    int n;
    const char *expected;
    int boxes;
};

void PrintTo(const ExtractCase &c, std::ostream *os) {
    *os << shown(c.input) << " field " << c.n;
}

class ExtractTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractTest, Field) {
    test::MessageRecorder rec;
    const ExtractCase &c = GetParam();
    EXPECT_EQ(fldExtractField(QString::fromLatin1(c.input), c.n), QString::fromLatin1(c.expected))
        << c.input << " n=" << c.n;
    EXPECT_EQ(rec.boxes.size(), c.boxes);
}

// Field numbers of 0, below 0 or past the end give an empty result without a box. Commas and
// doubled quotes inside quotes belong to the field, and blanks around fields are trimmed. An
// unclosed quote in field 1 gives one box.
INSTANTIATE_TEST_SUITE_P(Cases, ExtractTest,
                         ::testing::Values(ExtractCase{"\"a,b\",c", 1, "a,b", 0},
                                           ExtractCase{"\"a,b\",c", 2, "c", 0}, ExtractCase{"a,,b", 2, "", 0},
                                           ExtractCase{"a,,b", 3, "b", 0}, ExtractCase{"a,b,", 3, "", 0},
                                           ExtractCase{"a,b", 3, "", 0}, ExtractCase{"a,b", 0, "", 0},
                                           ExtractCase{"a,b", -1, "", 0}, ExtractCase{"abc", 1, "abc", 0},
                                           ExtractCase{" a , b ", 2, "b", 0}, ExtractCase{"", 1, "", 0},
                                           ExtractCase{"\"x\"\",y\",z", 1, "x\",y", 0},
                                           ExtractCase{"\"x\"\",y\",z", 2, "z", 0},
                                           ExtractCase{"a,\"bc", 2, "", 0}, ExtractCase{"\"bc", 1, "bc", 1},
                                           // A leading comma gives an empty first field.
                                           ExtractCase{",abc", 1, "", 0}, ExtractCase{",abc", 2, "abc", 0}));

struct FontCase {
    const char *fontSpec;
    const char *name;
    int size;
    const char *styles;
    qint32 color;
};

void PrintTo(const FontCase &c, std::ostream *os) {
    *os << shown(c.fontSpec);
}

class StrToFontTest : public ::testing::TestWithParam<FontCase> {};

// The letters always come out in the order BIUS, whatever order the spec used. For example,
// "SUSIB" yields "BIUS".
QString styleLetters(const FontDesc &f) {
    QString s;
    if (f.bold)
        s += QLatin1Char('B');
    if (f.italic)
        s += QLatin1Char('I');
    if (f.underline)
        s += QLatin1Char('U');
    if (f.strikeOut)
        s += QLatin1Char('S');
    return s;
}

// The FontDesc starts with a non-default name, every style and colour 77, so each case shows which
// fields are overwritten. With fewer than four fields, or a colour beyond qint32, all fields fall
// back to Arial, 10, no styles, colour 0. A bad size gives 10 while the name and colour are kept.
// Unknown style letters are ignored.
TEST_P(StrToFontTest, Parses) {
    test::MessageRecorder rec;
    const FontCase &c = GetParam();
    FontDesc f;
    f.name = QStringLiteral("previous");
    f.bold = f.italic = f.underline = f.strikeOut = true;
    f.color = 77;
    fldStrToFont(QString::fromLatin1(c.fontSpec), &f);
    EXPECT_EQ(f.name, QString::fromLatin1(c.name));
    EXPECT_EQ(f.size, c.size);
    EXPECT_EQ(styleLetters(f), QString::fromLatin1(c.styles));
    EXPECT_EQ(f.color, c.color);
    EXPECT_TRUE(rec.boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrToFontTest,
    ::testing::Values(FontCase{"MS Sans Serif,8,,0", "MS Sans Serif", 8, "", 0},
                      FontCase{"Arial,10,BI,-2147483640", "Arial", 10, "BI", clWindowText},
                      FontCase{"Times New Roman,12,B", "Arial", 10, "", 0},
                      FontCase{"Times New Roman,12,B,red", "Arial", 10, "", 0},
                      FontCase{"Courier New,x,ub,255", "Courier New", 10, "", 255},
                      FontCase{"Courier New,,SUSIB,1,extra", "Courier New", 10, "BIUS", 1},
                      FontCase{"Verdana,9,xBx,$FF00", "Verdana", 9, "B", 0xFF00},
                      FontCase{"Verdana,9,,0x80000008", "Verdana", 9, "", clWindowText},
                      FontCase{"Verdana,9,,+12", "Verdana", 9, "", 12},
                      FontCase{"Verdana,9,,2147483648", "Arial", 10, "", 0},
                      FontCase{" \"Lucida\" , 11 , U , 5 ", "Lucida", 11, "U", 5},
                      FontCase{"", "Arial", 10, "", 0}));

// The output is name, size, style letters in BIUS order, and the colour as a signed decimal. Specs
// already in that form come back unchanged.
TEST(FontToStr, WritesFieldsAndRoundTrips) {
    FontDesc f;
    f.name = QStringLiteral("Arial");
    f.size = 10;
    f.bold = f.italic = true;
    f.color = clWindowText;
    EXPECT_EQ(fldFontToStr(f), QStringLiteral("Arial,10,BI,-2147483640"));
    f.underline = f.strikeOut = true;
    EXPECT_EQ(fldFontToStr(f), QStringLiteral("Arial,10,BIUS,-2147483640"));

    for (const char *fontSpec : {"MS Sans Serif,8,,0", "Courier New,12,IS,16711680", "X,1,BU,-2147483633"}) {
        FontDesc g;
        fldStrToFont(QString::fromLatin1(fontSpec), &g);
        EXPECT_EQ(fldFontToStr(g), QString::fromLatin1(fontSpec));
    }
}

// The comma in the face name splits it into two fields when parsed, so the round trip cannot give
// back the same font.
TEST(FontToStr, FaceWithCommaDoesNotSurvive) {
    FontDesc f;
    f.name = QStringLiteral("Odd,Name");
    f.size = 9;
    FontDesc back;
    fldStrToFont(fldFontToStr(f), &back);
    EXPECT_NE(back, f);
}

// A null target is reported in one box instead of being written through.
TEST(StrToFont, NullFontIsReported) {
    test::MessageRecorder rec;
    fldStrToFont(QStringLiteral("Arial,10,,0"), nullptr);
    ASSERT_EQ(rec.boxes.size(), 1);
    EXPECT_EQ(rec.boxes[0].text, QStringLiteral("Error:fldStrToFont: font object is Nil"));
    EXPECT_EQ(rec.boxes[0].icon, MsgIcon::None);
}

// The name keeps the quoted part, "Arial", and the text after it triggers one box starting with
// NotCover.
TEST(StrToFont, MalformedFieldShowsQuoteMessage) {
    test::MessageRecorder rec;
    FontDesc f;
    fldStrToFont(QStringLiteral("\"Arial\"x,10,,0"), &f);
    EXPECT_EQ(f.name, QStringLiteral("Arial"));
    ASSERT_EQ(rec.boxes.size(), 1);
    EXPECT_TRUE(rec.boxes[0].text.startsWith(NotCover));
}

} // namespace
