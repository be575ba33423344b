/*
 * Checks that scrambling and unscrambling undo each other in either order, keep the length and
 * give the same output for the same input. Fixed cases, every byte value and seeded random strings
 * go through both functions, and literal results pin the exact output.
 */
#include "store/PasswordScrambler.h"

#include <QtTest>

#include <random>

using namespace zarvo::store;

namespace {
// Both conversions pass the size explicitly, so a NUL inside the data does not cut it short.
QByteArray bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
std::string text(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }
}  // namespace

class TestPasswordScrambler : public QObject {
    Q_OBJECT

private slots:
    void emptyGivesEmpty()
    {
        QCOMPARE(ScramblePassword(""), std::string());
        QCOMPARE(UnscramblePassword(""), std::string());
    }

    void inverses_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("one byte") << QByteArray("a");
        QTest::newRow("typical") << QByteArray("parol123");
        QTest::newRow("UTF-8") << QByteArray("şifrə");
        // Seven bytes with a NUL at the front, so the literal needs its length.
        QTest::newRow("NUL, CR, LF, blanks, quotes") << QByteArray("\0\r\n \t\"'", 7);
        QTest::newRow("all 0xFF") << QByteArray(64, '\xff');
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        QTest::newRow("every byte value") << all;
    }

    // Unscrambling is also applied to input that was never scrambled: it must accept any bytes and
    // be undone by scrambling.
    void inverses()
    {
        QFETCH(QByteArray, input);
        const std::string in = text(input);
        const std::string scrambled = ScramblePassword(in);
        QCOMPARE(scrambled.size(), in.size());
        QCOMPARE(UnscramblePassword(in).size(), in.size());
        QCOMPARE(bytes(UnscramblePassword(scrambled)), input);
        QCOMPARE(bytes(ScramblePassword(UnscramblePassword(in))), input);
        QCOMPARE(bytes(ScramblePassword(in)), bytes(scrambled));  // nothing random
    }

    void randomTextsRoundTrip()
    {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> length(0, 64);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < 1000; ++i) {
            std::string in(static_cast<std::size_t>(length(random)), '\0');
            for (char& c : in)
                c = static_cast<char>(byte(random));
            QCOMPARE(bytes(UnscramblePassword(ScramblePassword(in))), bytes(in));
            QCOMPARE(bytes(ScramblePassword(UnscramblePassword(in))), bytes(in));
        }
    }

    // The first five characters agree and the sixth differs, as index 5 shows. The inputs also
    // differ in length, 8 and 9 bytes, so neither later bytes nor the length may influence earlier
    // output.
    void sharedPrefixGivesSharedPrefix()
    {
        const std::string a = ScramblePassword("parolABC");
        const std::string b = ScramblePassword("parolXYZ!");
        QCOMPARE(a.substr(0, 5), b.substr(0, 5));
        QVERIFY(a[5] != b[5]);
        const std::string ua = UnscramblePassword("12345aaa");
        const std::string ub = UnscramblePassword("12345bbb");
        QCOMPARE(ua.substr(0, 5), ub.substr(0, 5));
        QVERIFY(ua[5] != ub[5]);
    }

    // Pins the fixed constants: a settings file written by an earlier build must still unscramble.
    void knownValues()
    {
        // The round trips above would still pass if both functions changed together; these literal
        // bytes would not.
        QCOMPARE(bytes(ScramblePassword("parol123")), QByteArray("\x2a\x23\x28\xaa\x5e\xce\x0b\x9c", 8));
        QCOMPARE(bytes(ScramblePassword(std::string("\0\xff", 2))), QByteArray("\x5a\x0c", 2));
        QCOMPARE(UnscramblePassword(std::string("\x2a\x23\x28\xaa\x5e\xce\x0b\x9c", 8)), std::string("parol123"));
    }
};

QTEST_GUILESS_MAIN(TestPasswordScrambler)
#include "tst_PasswordScrambler.moc"
