/*
 * Checks the functions that take apart SMTP and POP3 replies, by tables of input bytes and
 * expected results. A slot whose name ends in _data fills the table; QTest then calls the slot of
 * the same name without that ending once per row, and it reads the columns by name. The parsers
 * are called directly with byte arrays, without a connection, and the class holds no state, so
 * rows and tests don't depend on each other.
 */
#include "mail/ProtocolParsers.h"

#include <QTest>

using namespace zarvo::mail;

using Lines = QList<QByteArray>;

// The pairs hang together by name: rename a slot without its _data partner, or a column in one of
// the two, and the mismatch shows up when the test runs, not when it compiles. QFETCH also needs
// the very type that addColumn() was given.
class TestProtocolParsers : public QObject {
    Q_OBJECT

private slots:
    void smtpReplyLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("last");
        QTest::addColumn<QByteArray>("text");

        // A valid line is three digits followed by the end, a space or a hyphen. The hyphen says
        // that more lines follow, so "250-PIPELINING" gives last = false; a bare "354" gives last
        // = true and no text.
        QTest::newRow("last line") << QByteArray("250 ok") << true << 250 << true << QByteArray("ok");
        QTest::newRow("more follow") << QByteArray("250-PIPELINING") << true << 250 << false << QByteArray("PIPELINING");
        QTest::newRow("code alone") << QByteArray("354") << true << 354 << true << QByteArray();
        QTest::newRow("empty text") << QByteArray("220 ") << true << 220 << true << QByteArray();
        // Just the one separator is removed; blanks inside the text and at its end stay.
        QTest::newRow("text keeps spaces") << QByteArray("535 5.7.8  bad  auth ") << true << 535 << true
                                           << QByteArray("5.7.8  bad  auth ");
        QTest::newRow("continuation, empty") << QByteArray("250-") << true << 250 << false << QByteArray();
        // From here on the line is refused. The code, last and text columns are fillers that
        // smtpReplyLine() doesn't compare.
        QTest::newRow("two digits") << QByteArray("25") << false << 0 << true << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << 0 << true << QByteArray();
        QTest::newRow("four digits") << QByteArray("2500 ok") << false << 0 << true << QByteArray();
        QTest::newRow("letter in code") << QByteArray("2a0 ok") << false << 0 << true << QByteArray();
        QTest::newRow("no separator") << QByteArray("250ok") << false << 0 << true << QByteArray();
        QTest::newRow("POP3 reply") << QByteArray("+OK ready") << false << 0 << true << QByteArray();
        // The length is given because the plain literal would end at the NUL and become "250",
        // which is valid. As five bytes, the NUL stands where the separator belongs.
        QTest::newRow("NUL separator") << QByteArray("250\0x", 5) << false << 0 << true << QByteArray();
    }

    void smtpReplyLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        const auto parsed = parseSmtpReplyLine(line);
        QCOMPARE(parsed.has_value(), valid);
        // Without a value there is nothing to read through parsed->, and the check above has
        // already compared the refusal.
        if (!parsed)
            return;
        QTEST(parsed->code, "code");
        QTEST(parsed->last, "last");
        QTEST(parsed->text, "text");
    }

    void pop3Capabilities_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<Lines>("names");

        // The parser keeps the first word of each line, in upper case: "SASL PLAIN LOGIN" gives
        // "SASL". The order is kept too, since the lists are compared entry by entry.
        QTest::newRow("CRLF lines") << QByteArray("TOP\r\nUIDL\r\nSTLS\r\n") << Lines{"TOP", "UIDL", "STLS"};
        QTest::newRow("arguments dropped") << QByteArray("SASL PLAIN LOGIN\r\nIMPLEMENTATION Dovecot\r\n")
                                           << Lines{"SASL", "IMPLEMENTATION"};
        QTest::newRow("upper-cased") << QByteArray("stls\r\nPipelining\r\n") << Lines{"STLS", "PIPELINING"};
        QTest::newRow("blank lines skipped") << QByteArray("\r\n  \r\nUSER\r\n\r\n") << Lines{"USER"};
        // LF alone separates lines as well, and "USER" must not get lost for want of a line end.
        QTest::newRow("bare LF, no end") << QByteArray("TOP\nUSER") << Lines{"TOP", "USER"};
        QTest::newRow("leading spaces") << QByteArray("   RESP-CODES\r\n") << Lines{"RESP-CODES"};
        QTest::newRow("empty") << QByteArray() << Lines{};
    }

    void pop3Capabilities()
    {
        QFETCH(QByteArray, block);
        QTEST(parsePop3Capabilities(block), "names");
    }

    void smtpOffers_data()
    {
        QTest::addColumn<Lines>("capabilities");
        QTest::addColumn<QByteArray>("keyword");
        QTest::addColumn<bool>("offered");

        const Lines aiosmtpd{"8BITMIME", "STARTTLS", "AUTH LOGIN PLAIN", "PIPELINING", "HELP"};
        QTest::newRow("STARTTLS listed") << aiosmtpd << QByteArray("STARTTLS") << true;
        QTest::newRow("PIPELINING listed") << aiosmtpd << QByteArray("PIPELINING") << true;
        QTest::newRow("not listed") << aiosmtpd << QByteArray("SMTPUTF8") << false;
        QTest::newRow("any case") << Lines{"starttls"} << QByteArray("STARTTLS") << true;
        QTest::newRow("with arguments") << Lines{"SIZE 1000000"} << QByteArray("SIZE") << true;
        // The first word must match as a whole. "STARTTLSX" begins with the keyword and "X-EXT
        // STARTTLS" has it as an argument; neither counts as an offer.
        QTest::newRow("a prefix is not the keyword") << Lines{"STARTTLSX"} << QByteArray("STARTTLS") << false;
        QTest::newRow("an argument is not the keyword") << Lines{"X-EXT STARTTLS"} << QByteArray("STARTTLS") << false;
        QTest::newRow("stripped by a man in the middle") << Lines{"XXXXXXXX", "AUTH LOGIN"} << QByteArray("STARTTLS") << false;
        QTest::newRow("nothing listed") << Lines{} << QByteArray("STARTTLS") << false;
    }

    void smtpOffers()
    {
        QFETCH(Lines, capabilities);
        QFETCH(QByteArray, keyword);
        // The qualified name is needed: inside the class a plain smtpOffers means this slot, which
        // hides the function under test.
        QTEST(zarvo::mail::smtpOffers(capabilities, keyword), "offered");
    }

    void smtpOffersAuth_data()
    {
        QTest::addColumn<Lines>("capabilities");
        QTest::addColumn<QByteArray>("mechanism");
        QTest::addColumn<bool>("offered");

        QTest::newRow("AUTH list") << Lines{"AUTH PLAIN LOGIN"} << QByteArray("LOGIN") << true;
        QTest::newRow("old AUTH= form") << Lines{"AUTH=LOGIN"} << QByteArray("LOGIN") << true;
        QTest::newRow("lower case") << Lines{"auth login"} << QByteArray("LOGIN") << true;
        QTest::newRow("other mechanisms only") << Lines{"AUTH PLAIN CRAM-MD5"} << QByteArray("LOGIN") << false;
        QTest::newRow("mechanism as a prefix") << Lines{"AUTH LOGINX"} << QByteArray("LOGIN") << false;
        QTest::newRow("not an AUTH line") << Lines{"X-LOGIN LOGIN"} << QByteArray("LOGIN") << false;
        QTest::newRow("AUTHX line") << Lines{"AUTHX LOGIN"} << QByteArray("LOGIN") << false;
        // The search must go on past a line that lacks the mechanism: the first offers PLAIN, the
        // second LOGIN.
        QTest::newRow("second AUTH line") << Lines{"AUTH PLAIN", "AUTH=LOGIN"} << QByteArray("LOGIN") << true;
        QTest::newRow("none") << Lines{} << QByteArray("LOGIN") << false;
    }

    void smtpOffersAuth()
    {
        QFETCH(Lines, capabilities);
        QFETCH(QByteArray, mechanism);
        QTEST(zarvo::mail::smtpOffersAuth(capabilities, mechanism), "offered");
    }

    void uidlLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("number");
        QTest::addColumn<QByteArray>("uid");
        // The rule is a positive int, blanks, then the id. Blanks around both and words after the
        // id are dropped, so "  3\t  x-3  " gives 3 and "x-3".
        QTest::newRow("plain") << QByteArray("1 whqtswO00WBw418f9t5JxYwZ") << true << 1 << QByteArray("whqtswO00WBw418f9t5JxYwZ");
        QTest::newRow("with line end") << QByteArray("12 abc.def\r\n") << true << 12 << QByteArray("abc.def");
        QTest::newRow("extra blanks") << QByteArray("  3\t  x-3  ") << true << 3 << QByteArray("x-3");
        QTest::newRow("more words") << QByteArray("4 id4 trailing") << true << 4 << QByteArray("id4");
        QTest::newRow("reply to UIDL n") << QByteArray("2 abc.def") << true << 2 << QByteArray("abc.def");
        QTest::newRow("number only") << QByteArray("5") << false << 0 << QByteArray();
        QTest::newRow("empty") << QByteArray("") << false << 0 << QByteArray();
        QTest::newRow("not a number") << QByteArray("one id") << false << 0 << QByteArray();
        QTest::newRow("zero") << QByteArray("0 id") << false << 0 << QByteArray();
        QTest::newRow("negative") << QByteArray("-1 id") << false << 0 << QByteArray();
        // Larger than 2147483647, the top of a 32-bit int; it must be refused, not wrapped to some
        // other number.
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
        // The number and uid of refused rows are fillers, so they are compared for valid rows
        // alone.
        if (valid) {
            QCOMPARE(parsed->number, number);
            QCOMPARE(parsed->uid, uid);
        }
    }

    void statReply_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");  // -1: no count
        // A negative count in the table means no result, as 0 is a real answer for an empty
        // mailbox. The size that follows isn't needed: "7" alone gives 7.
        QTest::newRow("count and size") << QByteArray("3 4500") << 3;
        QTest::newRow("empty mailbox") << QByteArray("0 0") << 0;
        QTest::newRow("count only") << QByteArray("7") << 7;
        QTest::newRow("leading blanks") << QByteArray("  12   900") << 12;
        QTest::newRow("words") << QByteArray("many") << -1;
        QTest::newRow("empty") << QByteArray("") << -1;
        QTest::newRow("negative") << QByteArray("-2 0") << -1;
        // 3000000000 fits an unsigned 32-bit number but not an int, so there is no count.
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
        // Sizes are 64-bit: 5000000000 is above 4294967296, and a 32-bit value would wrap to
        // 705032704.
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
        const std::optional<qint64> parsed = parseListReply(text);
        if (size < 0)
            QVERIFY(!parsed);
        else
            QCOMPARE(parsed, std::optional<qint64>(size));
    }

    void listLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("number");  // 0: not a line of the listing
        QTest::addColumn<qint64>("size");
        QTest::newRow("number and size") << QByteArray("2 2048") << 2 << qint64(2048);
        QTest::newRow("with line end") << QByteArray("12 300\r\n") << 12 << qint64(300);
        QTest::newRow("over 4 GiB") << QByteArray("1 5000000000") << 1 << qint64(5000000000LL);
        // Here a bad or missing size doesn't reject the line, unlike in parseListReply(): "3 big"
        // still gives message 3, with size -1. What rejects a line is a number that is missing,
        // not numeric or zero.
        QTest::newRow("size not a number, as LIST n gives it") << QByteArray("3 big") << 3 << qint64(-1);
        QTest::newRow("size missing") << QByteArray("4") << 4 << qint64(-1);
        QTest::newRow("empty") << QByteArray("") << 0 << qint64(-1);
        QTest::newRow("not a number") << QByteArray("one 2") << 0 << qint64(-1);
        QTest::newRow("zero") << QByteArray("0 2") << 0 << qint64(-1);
    }

    void listLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, number);
        QFETCH(qint64, size);
        const std::optional<ListLine> parsed = parseListLine(line);
        // Number 0 in the table marks a refusal, which works because message numbers start at 1.
        QCOMPARE(parsed.has_value(), number > 0);
        if (parsed) {
            QCOMPARE(parsed->number, number);
            QCOMPARE(parsed->size, size);
        }
    }

    void smtpAuthMechanisms_data()
    {
        QTest::addColumn<Lines>("capabilities");
        QTest::addColumn<Lines>("mechanisms");

        QTest::newRow("Postfix with Cyrus SASL")
            << Lines{"PIPELINING", "AUTH PLAIN CRAM-MD5", "8BITMIME"} << Lines{"PLAIN", "CRAM-MD5"};
        // First appearance sets the order and repeats are dropped: LOGIN and PLAIN come from the
        // first line, and the second adds nothing.
        QTest::newRow("old and new form, each once") << Lines{"AUTH LOGIN PLAIN", "AUTH=LOGIN PLAIN"} << Lines{"LOGIN", "PLAIN"};
        QTest::newRow("upper-cased") << Lines{"auth plain"} << Lines{"PLAIN"};
        QTest::newRow("extra spaces") << Lines{"AUTH  PLAIN   LOGIN "} << Lines{"PLAIN", "LOGIN"};
        // An AUTH line without mechanisms and no AUTH line at all give the same empty list, so a
        // caller can't tell the two apart from it.
        QTest::newRow("AUTH without mechanisms") << Lines{"AUTH"} << Lines{};
        QTest::newRow("no AUTH") << Lines{"PIPELINING", "X-AUTH LOGIN"} << Lines{};
    }

    void smtpAuthMechanisms()
    {
        QFETCH(Lines, capabilities);
        QTEST(zarvo::mail::smtpAuthMechanisms(capabilities), "mechanisms");
    }

    void pop3LoginDelay_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("seconds");  // -1: no delay read
        QTest::addColumn<bool>("perUser");

        QTest::newRow("Cyrus") << QByteArray("TOP\r\nLOGIN-DELAY 60\r\nUIDL\r\n") << 60 << false;
        // The word USER after the seconds sets perUser; without it the flag is false.
        QTest::newRow("per user") << QByteArray("LOGIN-DELAY 900 USER\r\n") << 900 << true;
        QTest::newRow("lower case") << QByteArray("login-delay 30 user\r\n") << 30 << true;
        // A delay of 0 is a value in its own right; -1 in the table means that none was read.
        QTest::newRow("zero") << QByteArray("LOGIN-DELAY 0\r\n") << 0 << false;
        QTest::newRow("not a number") << QByteArray("LOGIN-DELAY soon\r\n") << -1 << false;
        QTest::newRow("negative") << QByteArray("LOGIN-DELAY -5\r\n") << -1 << false;
        QTest::newRow("a longer name") << QByteArray("LOGIN-DELAYS 60\r\n") << -1 << false;
        QTest::newRow("none") << QByteArray("TOP\r\nEXPIRE NEVER\r\n") << -1 << false;
    }

    void pop3LoginDelay()
    {
        QFETCH(QByteArray, block);
        QFETCH(int, seconds);
        QFETCH(bool, perUser);
        const auto delay = zarvo::mail::parsePop3LoginDelay(block);
        // An absent delay is mapped to -1 to fit the table. The next line counts it as not per
        // user, and the && keeps it from being dereferenced.
        QCOMPARE(delay ? delay->seconds : -1, seconds);
        QCOMPARE(delay && delay->perUser, perUser);
    }

    void loginDelayRefusal_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("delayed");

        QTest::newRow("Cyrus") << QByteArray("[LOGIN-DELAY] Logins must be at least 1 minute apart.") << true;
        QTest::newRow("lower case") << QByteArray("[login-delay] wait") << true;
        QTest::newRow("another code") << QByteArray("[IN-USE] Mailbox locked") << false;
        // The code counts just at the start of the text; later on it is ordinary wording.
        QTest::newRow("named in the text only") << QByteArray("Wrong password, mind the [LOGIN-DELAY]") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void loginDelayRefusal()
    {
        QFETCH(QByteArray, text);
        QTEST(zarvo::mail::isLoginDelayRefusal(text), "delayed");
    }

    void blockLines_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
        QTest::newRow("one line without its end") << QByteArray("1 a") << QList<QByteArray>{"1 a"};
        // LF ends a line and is dropped, CR stays. The LF at the very end opens no further line,
        // so there are two entries, not three.
        QTest::newRow("CR kept, LF split") << QByteArray("1 a\r\n2 b\n") << QList<QByteArray>{"1 a\r", "2 b"};
        // An empty line is a line: the two LFs before "x" give two empty entries.
        QTest::newRow("empty lines") << QByteArray("\n\nx") << QList<QByteArray>{"", "", "x"};
        QTest::newRow("NUL inside") << QByteArray("a\0b\nc", 5) << QList<QByteArray>{QByteArray("a\0b", 3), "c"};
    }

    void blockLines()
    {
        QFETCH(QByteArray, block);
        QFETCH(QList<QByteArray>, lines);
        zarvo::mail::BlockLines reader(block);
        QList<QByteArray> read;
        // The loop stops when next() has no value, not when a line is empty; an optional that
        // holds an empty array still counts as true.
        while (const std::optional<QByteArray> line = reader.next())
            read << *line;
        QCOMPARE(read, lines);
        // Asking again after the end must go on giving nothing.
        QVERIFY(!reader.next());
    }
};

QTEST_GUILESS_MAIN(TestProtocolParsers)
#include "tst_ProtocolParsers.moc"
