#include "mail/ProtocolParsers.h"

#include <QTest>

using namespace zarvo::mail;

using Lines = QList<QByteArray>;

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

        QTest::newRow("last line") << QByteArray("250 ok") << true << 250 << true << QByteArray("ok");
        QTest::newRow("more follow") << QByteArray("250-PIPELINING") << true << 250 << false << QByteArray("PIPELINING");
        QTest::newRow("code alone") << QByteArray("354") << true << 354 << true << QByteArray();
        QTest::newRow("empty text") << QByteArray("220 ") << true << 220 << true << QByteArray();
        QTest::newRow("text keeps spaces") << QByteArray("535 5.7.8  bad  auth ") << true << 535 << true
                                           << QByteArray("5.7.8  bad  auth ");
        QTest::newRow("continuation, empty") << QByteArray("250-") << true << 250 << false << QByteArray();
        QTest::newRow("two digits") << QByteArray("25") << false << 0 << true << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << 0 << true << QByteArray();
        QTest::newRow("four digits") << QByteArray("2500 ok") << false << 0 << true << QByteArray();
        QTest::newRow("letter in code") << QByteArray("2a0 ok") << false << 0 << true << QByteArray();
        QTest::newRow("no separator") << QByteArray("250ok") << false << 0 << true << QByteArray();
        QTest::newRow("POP3 reply") << QByteArray("+OK ready") << false << 0 << true << QByteArray();
        QTest::newRow("NUL separator") << QByteArray("250\0x", 5) << false << 0 << true << QByteArray();
    }

    void smtpReplyLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        const auto parsed = parseSmtpReplyLine(line);
        QCOMPARE(parsed.has_value(), valid);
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

        QTest::newRow("CRLF lines") << QByteArray("TOP\r\nUIDL\r\nSTLS\r\n") << Lines{"TOP", "UIDL", "STLS"};
        QTest::newRow("arguments dropped") << QByteArray("SASL PLAIN LOGIN\r\nIMPLEMENTATION Dovecot\r\n")
                                           << Lines{"SASL", "IMPLEMENTATION"};
        QTest::newRow("upper-cased") << QByteArray("stls\r\nPipelining\r\n") << Lines{"STLS", "PIPELINING"};
        QTest::newRow("blank lines skipped") << QByteArray("\r\n  \r\nUSER\r\n\r\n") << Lines{"USER"};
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
        QTest::newRow("a prefix is not the keyword") << Lines{"STARTTLSX"} << QByteArray("STARTTLS") << false;
        QTest::newRow("an argument is not the keyword") << Lines{"X-EXT STARTTLS"} << QByteArray("STARTTLS") << false;
        QTest::newRow("stripped by a man in the middle") << Lines{"XXXXXXXX", "AUTH LOGIN"} << QByteArray("STARTTLS") << false;
        QTest::newRow("nothing listed") << Lines{} << QByteArray("STARTTLS") << false;
    }

    void smtpOffers()
    {
        QFETCH(Lines, capabilities);
        QFETCH(QByteArray, keyword);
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
        QTest::newRow("second AUTH line") << Lines{"AUTH PLAIN", "AUTH=LOGIN"} << QByteArray("LOGIN") << true;
        QTest::newRow("none") << Lines{} << QByteArray("LOGIN") << false;
    }

    void smtpOffersAuth()
    {
        QFETCH(Lines, capabilities);
        QFETCH(QByteArray, mechanism);
        QTEST(zarvo::mail::smtpOffersAuth(capabilities, mechanism), "offered");
    }

    void smtpAuthMechanisms_data()
    {
        QTest::addColumn<Lines>("capabilities");
        QTest::addColumn<Lines>("mechanisms");

        QTest::newRow("Postfix with Cyrus SASL")
            << Lines{"PIPELINING", "AUTH PLAIN CRAM-MD5", "8BITMIME"} << Lines{"PLAIN", "CRAM-MD5"};
        QTest::newRow("old and new form, each once") << Lines{"AUTH LOGIN PLAIN", "AUTH=LOGIN PLAIN"} << Lines{"LOGIN", "PLAIN"};
        QTest::newRow("upper-cased") << Lines{"auth plain"} << Lines{"PLAIN"};
        QTest::newRow("extra spaces") << Lines{"AUTH  PLAIN   LOGIN "} << Lines{"PLAIN", "LOGIN"};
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
        QTest::newRow("per user") << QByteArray("LOGIN-DELAY 900 USER\r\n") << 900 << true;
        QTest::newRow("lower case") << QByteArray("login-delay 30 user\r\n") << 30 << true;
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
        QTest::newRow("named in the text only") << QByteArray("Wrong password, mind the [LOGIN-DELAY]") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void loginDelayRefusal()
    {
        QFETCH(QByteArray, text);
        QTEST(zarvo::mail::isLoginDelayRefusal(text), "delayed");
    }
};

QTEST_GUILESS_MAIN(TestProtocolParsers)
#include "tst_ProtocolParsers.moc"
