/*
 * Checks the functions that parse single POP3 reply lines for UIDL, STAT and LIST, with no server
 * or connection involved. Each test function is paired with a table function of the same name plus
 * "_data", and Qt Test runs it once per table row. A parser returns an optional that must be empty
 * for malformed input, so the rows cover both accepted and rejected text.
 */
#include "mail/ProtocolParsers.h"

#include <QTest>

using namespace zarvo::mail;

class TestPop3Parsers : public QObject {
    Q_OBJECT

private slots:
    // Column names and types must match the QFETCH calls in the test, and each row gives its
    // values in column order. For invalid rows the number and uid are just fillers that are not
    // compared.
    void uidlLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("number");
        QTest::addColumn<QByteArray>("uid");
        QTest::newRow("plain") << QByteArray("1 whqtswO00WBw418f9t5JxYwZ") << true << 1 << QByteArray("whqtswO00WBw418f9t5JxYwZ");
        QTest::newRow("with line end") << QByteArray("12 abc.def\r\n") << true << 12 << QByteArray("abc.def");
        QTest::newRow("extra blanks") << QByteArray("  3\t  x-3  ") << true << 3 << QByteArray("x-3");
        // Words after the uid are ignored rather than making the line invalid.
        QTest::newRow("more words") << QByteArray("4 id4 trailing") << true << 4 << QByteArray("id4");
        QTest::newRow("reply to UIDL n") << QByteArray("2 abc.def") << true << 2 << QByteArray("abc.def");
        QTest::newRow("number only") << QByteArray("5") << false << 0 << QByteArray();
        QTest::newRow("empty") << QByteArray("") << false << 0 << QByteArray();
        QTest::newRow("not a number") << QByteArray("one id") << false << 0 << QByteArray();
        // Message numbers start at 1, so zero is refused although it is a proper integer.
        QTest::newRow("zero") << QByteArray("0 id") << false << 0 << QByteArray();
        QTest::newRow("negative") << QByteArray("-1 id") << false << 0 << QByteArray();
        // 99999999999 does not fit in a 32-bit int and must be rejected, not wrapped to some other
        // number.
        QTest::newRow("too big") << QByteArray("99999999999 id") << false << 0 << QByteArray();
    }

    void uidlLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QFETCH(int, number);
        QFETCH(QByteArray, uid);
        const std::optional<UidlLine> parsed = parseUidlLine(line);
        QCOMPARE(parsed.has_value(), valid);
        // The fields are read only when a result is expected; the check above has already ended
        // the test if it is missing.
        if (valid) {
            QCOMPARE(parsed->number, number);
            QCOMPARE(parsed->uid, uid);
        }
    }

    void statReply_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Zero can't mark a failure, because an empty mailbox validly reports 0.
        QTest::addColumn<int>("count");  // -1: no count
        QTest::newRow("count and size") << QByteArray("3 4500") << 3;
        QTest::newRow("empty mailbox") << QByteArray("0 0") << 0;
        // The size may be missing here, whereas a LIST reply with a single number is refused.
        QTest::newRow("count only") << QByteArray("7") << 7;
        QTest::newRow("leading blanks") << QByteArray("  12   900") << 12;
        QTest::newRow("words") << QByteArray("many") << -1;
        QTest::newRow("empty") << QByteArray("") << -1;
        QTest::newRow("negative") << QByteArray("-2 0") << -1;
        // 3000000000 is above the int maximum of 2147483647.
        QTest::newRow("beyond int") << QByteArray("3000000000 1") << -1;
    }

    void statReply()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        const std::optional<int> parsed = parseStatReply(text);
        if (count < 0)
            QVERIFY(!parsed);
        else
            QCOMPARE(parsed, std::optional<int>(count));
    }

    void listReply_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("size");  // -1: no size
        QTest::newRow("number and size") << QByteArray("2 2048") << qint64(2048);
        // Needs a 64-bit size: 5000000000 is above 4294967296 and would be cut to 705032704 in 32
        // bits.
        QTest::newRow("over 4 GiB") << QByteArray("1 5000000000") << qint64(5000000000LL);
        QTest::newRow("blanks") << QByteArray(" 9  \t17 ") << qint64(17);
        QTest::newRow("size not a number") << QByteArray("2 big") << qint64(-1);
        QTest::newRow("size missing") << QByteArray("2") << qint64(-1);
        QTest::newRow("empty") << QByteArray("") << qint64(-1);
    }

    void listReply()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, size);
        // The parser gives back only the size, so the message number in the reply is not checked
        // here.
        const std::optional<qint64> parsed = parseListReply(text);
        if (size < 0)
            QVERIFY(!parsed);
        else
            QCOMPARE(parsed, std::optional<qint64>(size));
    }
};

QTEST_GUILESS_MAIN(TestPop3Parsers)
#include "tst_Pop3Parsers.moc"
