/*
 * Pins down the text helpers: template formatting, number and text conversion, name sorting and
 * byte array editing. One table of format cases is run under the current locale, a German one and
 * a generated one with a two-byte decimal point, and must give the same texts each time. The
 * locale tests save the process-wide state, change it, run the table and put the state back, in
 * that order. Bad templates must raise EConvertError instead of giving a partial text.
 */
#include "PeerProcess.h"
#include "StringFormat.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <clocale>

namespace {

struct TFormatCase {
    const char* Name;
    QString Expected;
    QString Actual;
};

// Format runs while this list is built, so a locale test must call the function after switching
// the locale; a list made earlier would hold texts from the old one.
std::vector<TFormatCase> FormatCases()
{
    // Halves round away from zero: 0.125 is exact in binary and gives 0.13, and 2.5 gives 3. 1.005
    // is stored slightly below its decimal value, so it gives 1.00. A precision on an integer is a
    // minimum number of digits: 3072 is C00 and becomes 0C00, while 12345 keeps its five digits
    // under %.4x. On a string it is a maximum instead. A 32-bit -1 wraps to 4294967295 under %u.
    return {
        {"hex padded to 4", QStringLiteral("$0C00"), Format(QStringLiteral("$%.4x"), 3072)},
        {"hex never truncated", QStringLiteral("12345"), Format(QStringLiteral("%.4x"), 0x12345)},
        {"hex upper-case", QStringLiteral("FF"), Format(QStringLiteral("%x"), 255)},
        {"hex of negative 32-bit", QStringLiteral("FFFFFFFF"), Format(QStringLiteral("%x"), -1)},
        {"float two decimals", QStringLiteral("1.50"), Format(QStringLiteral("%f"), 1.5)},
        {"float rounds half away from zero", QStringLiteral("0.13"), Format(QStringLiteral("%.2f"), 0.125)},
        {"float binary below half", QStringLiteral("1.00"), Format(QStringLiteral("%.2f"), 1.005)},
        {"float carry", QStringLiteral("10.0"), Format(QStringLiteral("%.1f"), 9.96)},
        {"float negative", QStringLiteral("-3.14"), Format(QStringLiteral("%.2f"), -3.14159)},
        {"float zero decimals", QStringLiteral("3"), Format(QStringLiteral("%.0f"), 2.5)},
        {"float small", QStringLiteral("0.01"), Format(QStringLiteral("%.2f"), 0.006)},
        {"width", QStringLiteral("   42"), Format(QStringLiteral("%5d"), 42)},
        {"left justified", QStringLiteral("42   |"), Format(QStringLiteral("%-5d|"), 42)},
        {"min digits", QStringLiteral("05"), Format(QStringLiteral("%.2d"), 5)},
        {"min digits negative", QStringLiteral("-05"), Format(QStringLiteral("%.2d"), -5)},
        {"string", QStringLiteral("ESC 3"), Format(QStringLiteral("%s %d"), QStringLiteral("ESC"), 3)},
        {"string precision truncates", QStringLiteral("ab"), Format(QStringLiteral("%.2s"), QStringLiteral("abcdef"))},
        {"percent", QStringLiteral("100%"), Format(QStringLiteral("%d%%"), 100)},
        {"unsigned of negative", QStringLiteral("4294967295"), Format(QStringLiteral("%u"), -1)},
        {"index", QStringLiteral("b a"), Format(QStringLiteral("%1:s %0:s"), QStringLiteral("a"), QStringLiteral("b"))},
        {"star width", QStringLiteral("  7"), Format(QStringLiteral("%*d"), 3, 7)},
        {"thousands", QStringLiteral("1,234,567.89"), Format(QStringLiteral("%n"), 1234567.891)},
        {"scientific", QStringLiteral("1.50000000000000E+000"), Format(QStringLiteral("%e"), 1.5)},
        {"64-bit", QStringLiteral("9000000000"), Format(QStringLiteral("%d"), qint64(9000000000LL))},
    };
}

TEST(FormatTest, FollowsTheRuntimeRules)
{
    for (const auto& c : FormatCases())
        EXPECT_EQ(c.Actual, c.Expected) << c.Name;
}

TEST(FormatTest, SameResultsUnderAGermanLocale)
{
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* oldC = std::setlocale(LC_ALL, nullptr);
    // The text is copied because a later setlocale call may overwrite the buffer the pointer
    // refers to.
    const std::string saved = oldC ? oldC : "C";
    // If this locale is not installed, the call changes nothing and the loop runs with the German
    // QLocale alone.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    for (const auto& c : FormatCases())
        EXPECT_EQ(c.Actual, c.Expected) << c.Name;
    EXPECT_EQ(FloatToStr(0.5), QStringLiteral("0.5"));
    std::setlocale(LC_ALL, saved.c_str());
    QLocale::setDefault(old);
}

// The C library formats numbers by the user's locale (the application sets it
// at start-up); Persian and Pashto use a two-byte decimal point.
TEST(FormatTest, SameResultsUnderALocaleWithATwoByteDecimalPoint)
{
    QTemporaryDir dir;
    QFile source(dir.filePath(QStringLiteral("numeric")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    // Both separators take two bytes in UTF-8, so code that swaps a single byte for the point
    // would leave a stray one behind.
    source.write("LC_NUMERIC\ndecimal_point \"<U066B>\"\nthousands_sep \"<U066C>\"\ngrouping 3\nEND LC_NUMERIC\n");
    // Closing flushes the text to disk before localedef, a separate process, reads it.
    source.close();
    // Warnings about the categories left out end localedef with 1.
    const TPeerResult built = RunPeer(QStringLiteral("localedef"),
                                      {QStringLiteral("-c"), QStringLiteral("-i"), source.fileName(), QStringLiteral("-f"),
                                       QStringLiteral("UTF-8"), dir.filePath(QStringLiteral("xx_XX.UTF-8"))});
    if (!built.Found || !built.Finished)
        GTEST_SKIP() << "localedef is not available";
    const QByteArray oldLocPath = qgetenv("LOCPATH");
    // The C library looks in this folder for compiled locales, so it must be set before setlocale
    // asks for xx_XX.
    qputenv("LOCPATH", dir.path().toLocal8Bit());
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    // A failed setlocale leaves the locale as it was, so only LOCPATH has to be put back before
    // skipping.
    if (!std::setlocale(LC_NUMERIC, "xx_XX.UTF-8")) {
        qputenv("LOCPATH", oldLocPath);
        GTEST_SKIP() << "the generated locale cannot be used";
    }
    // EXPECT carries on after a mismatch, so the restoring lines below still run.
    for (const auto& c : FormatCases())
        EXPECT_EQ(c.Actual, c.Expected) << c.Name;
    EXPECT_EQ(FloatToStr(0.5), QStringLiteral("0.5"));
    std::setlocale(LC_NUMERIC, saved.c_str());
    qputenv("LOCPATH", oldLocPath);
}

TEST(FormatTest, BadTemplatesAndMissingArgumentsRaise)
{
    // In turn: no argument, an argument of the wrong type, an unknown conversion letter, and a
    // template that ends after its percent sign.
    EXPECT_THROW(Format(QStringLiteral("%d")), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%d"), QStringLiteral("x")), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%q"), 1), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("50%")), EConvertError);
}

// Indexes outside the argument list, and widths or precisions that overflow or
// would build huge texts, are template errors like any other.
TEST(FormatTest, OutOfRangeIndexesWidthsAndPrecisionsRaise)
{
    struct TCase {
        const char* Name;
        QString Fmt;
    };
    // The overflow rows use numbers that would look harmless after wrapping to 32 bits: 4294967296
    // becomes index 0, a valid argument, and 4294967297 becomes precision 1. With two arguments
    // passed, index 2 is the first one past the end.
    const TCase bad[] = {
        {"index past the end", QStringLiteral("%2:d")},
        {"negative index from star", QStringLiteral("%*:d")},
        {"index digits overflow", QStringLiteral("%4294967296:d")},
        {"index digits overflow to negative", QStringLiteral("%2147483648:d")},
        {"huge width", QStringLiteral("%2000000000d")},
        {"width digits overflow", QStringLiteral("%99999999999999999999d")},
        {"width above the limit", QStringLiteral("%4097d")},
        {"precision above the limit", QStringLiteral("%.4097d")},
        {"precision digits overflow", QStringLiteral("%.4294967297s")},
        {"huge width from star", QStringLiteral("%*d")},
        {"huge precision from star", QStringLiteral("%.*d")},
    };
    for (const TCase& c : bad) {
        // Arguments: a negative or huge number for a "*", then the value.
        const int star = c.Fmt.startsWith(QStringLiteral("%*:")) ? -3 : 1000000000;
        EXPECT_THROW(Format(c.Fmt, star, 7), EConvertError) << c.Name;
    }
    // 4096 is the largest width or precision accepted, written as digits or passed through a star;
    // 4097 raises above.
    EXPECT_EQ(Format(QStringLiteral("%4096d"), 7).size(), 4096);
    EXPECT_EQ(Format(QStringLiteral("%.4096d"), 7).size(), 4096);
    EXPECT_EQ(Format(QStringLiteral("%*d"), 4096, 7).size(), 4096);
    EXPECT_EQ(Format(QStringLiteral("%1:d"), 1, 7), QStringLiteral("7"));
}

TEST(FormatTest, EscapesExpandInTheTemplateOnly)
{
    EXPECT_EQ(ExpandEscapes(QStringLiteral("a\\nb\\tc\\x")), QStringLiteral("a\nb\tc\\x"));
    // The argument holds a backslash and an n as two characters and keeps them, while the same
    // pair in the template becomes a line break.
    EXPECT_EQ(FormatEsc(QStringLiteral("%s\\n%d"), QStringLiteral("x\\ny"), 5), QStringLiteral("x\\ny\n5"));
}

TEST(FloatTextTest, FloatToStrUsesFifteenDigitsAndAPoint)
{
    EXPECT_EQ(FloatToStr(1.0), QStringLiteral("1"));
    // The double nearest 0.1 differs from it only after the fifteenth digit, so the limit hides
    // the difference.
    EXPECT_EQ(FloatToStr(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(FloatToStr(-2.25), QStringLiteral("-2.25"));
    EXPECT_EQ(FloatToStr(45000.123456789), QStringLiteral("45000.123456789"));
    EXPECT_EQ(FloatToStr(1e20), QStringLiteral("1E20"));
}

TEST(TextHelpersTest, HexAndDigits)
{
    EXPECT_EQ(HexStrToInt(QStringLiteral("ff")), 255);
    EXPECT_EQ(HexStrToInt(QStringLiteral("$FF")), 255);
    // -1 marks unreadable input, which includes an empty text and a lone $.
    EXPECT_EQ(HexStrToInt(QStringLiteral("zz")), -1);
    EXPECT_EQ(HexStrToInt(QString()), -1);
    EXPECT_EQ(HexStrToInt(QStringLiteral("$")), -1);
    EXPECT_EQ(StrToIntDigitsDef(QStringLiteral("  42 "), 7), 42);
    // Only digits count here, so a minus sign leads to the default, whereas StrToIntDef also reads
    // $ as hex.
    EXPECT_EQ(StrToIntDigitsDef(QStringLiteral("-5"), 7), 7);
    EXPECT_EQ(StrToIntDigitsDef(QString(), 7), 7);
    EXPECT_EQ(StrToIntDef(QStringLiteral("$10"), 0), 16);
    EXPECT_EQ(StrToIntDef(QStringLiteral("x"), 3), 3);
}

TEST(TextHelpersTest, NameSortKeySortsTrailingNumbersByValue)
{
    // The trailing number is padded to three digits, so 9 and 10 compare as 009 and 010; as plain
    // text, usbmodem10 would come first.
    EXPECT_EQ(NameSortKey(QStringLiteral("ttyACM-7")), QStringLiteral("ttyACM-007"));
    EXPECT_EQ(NameSortKey(QStringLiteral(" plain ")), QStringLiteral("plain"));
    QStringList ports{QStringLiteral("/dev/usbmodem10"), QStringLiteral("/dev/usbmodem9"), QStringLiteral("/dev/ttyS1")};
    SortByNameSortKey(ports);
    EXPECT_EQ(ports, (QStringList{QStringLiteral("/dev/ttyS1"), QStringLiteral("/dev/usbmodem9"), QStringLiteral("/dev/usbmodem10")}));
    QStringList list{QStringLiteral("usbmodem10"), QStringLiteral("usbmodem9")};
    EXPECT_GT(CompareNameSortKeys(list, 0, 1), 0);
}

TEST(ByteHelpersTest, EditAndInspectByteArrays)
{
    QByteArray d = ArrayToBytes({1, 2, 3});
    // Positions outside the array are clamped: -4 inserts at the front and 100 at the end.
    InsertBytes(ByteToBytes(9), d, -4);
    EXPECT_EQ(d, ArrayToBytes({9, 1, 2, 3}));
    InsertBytes(ByteToBytes(8), d, 100);
    EXPECT_EQ(d, ArrayToBytes({9, 1, 2, 3, 8}));
    DeleteBytes(d, 1, 2);
    EXPECT_EQ(d, ArrayToBytes({9, 3, 8}));
    AppendBytes(d, {0xFF});
    EXPECT_EQ(uint8_t(d.back()), 0xFF);
    // An empty array counts as matching, so callers that need data must check the size themselves.
    EXPECT_TRUE(AllBytesAre(QByteArray(), 0xFF));
    EXPECT_TRUE(AllBytesAre(BytesOfValue(0xFF, 4), 0xFF));
    EXPECT_FALSE(AllBytesAre(d, 0xFF));
    const QByteArray ten = ArrayToBytes({'a', 1, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'});
    EXPECT_EQ(BytesToPrintable(ten, 0).size(), 10);
    // The second argument limits the number of bytes, with 0 meaning all; the byte 1 shows as a
    // space.
    EXPECT_EQ(BytesToPrintable(ten, 4), QStringLiteral("a bc"));
    EXPECT_EQ(StrHigh(QString()), 0);
}

} // namespace
