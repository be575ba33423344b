// SmtpClient and MailMessage against the real aiosmtpd of the `smtp` fixture.
#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/SmtpClient.h"
#include "support/Conversation.h"
#include "support/Files.h"
#include "support/SmtpFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace zarvo::mail;
using zarvo::test::contentOf;
using zarvo::test::failureOf;
using zarvo::test::ReceivedMail;
using zarvo::test::SmtpFixture;
using zarvo::test::wait;

namespace {

// The random UUID makes each subject unique, so a search by subject can't match mail left by
// another case or an earlier run.
QString uniqueSubject(const QString& prefix)
{
    return prefix + QLatin1Char(' ') + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

// Each case aims a fresh SmtpClient at the shared server fixture, sends over one connection, then
// either looks up the stored mail by its unique subject or checks the refusal text. Envelope data
// (sender, recipients, login) is checked on the ReceivedMail, and content on a MailMessage parsed
// back from it.
class TestSmtpServer : public QObject {
    Q_OBJECT

    SmtpFixture server;

    // Call this before Connect. The password is a parameter so that a case can pass a wrong one
    // while host, port and login stay valid.
    void setUp(SmtpClient& smtp, const QByteArray& password)
    {
        zarvo::test::aim(smtp, server.host(), server.port(), server.login(), password);
        // Every case here runs over STARTTLS: a server that stopped offering it fails them all.
        smtp.setTls({TlsMode::Required, server.caFile()});
    }

    std::optional<ReceivedMail> received(const QString& subject)
    {
        // Each candidate is parsed and its decoded subject compared, so subjects with non-ASCII
        // letters match whatever their encoding on the wire. The result is empty when no message
        // matched, so callers check it before use.
        return server.waitForMessage([&](const ReceivedMail& r) {
            MailMessage m;
            m.LoadFromFile(r.path, true);
            return m.Subject() == subject;
        });
    }

private slots:
    // When this check fails, Qt Test skips the remaining cases instead of letting each one fail on
    // its own.
    void initTestCase() { QVERIFY2(server.isRunning(), "the smtp fixture is not running (ctest starts it)"); }

    void messageWithCcAndAttachmentsArrivesIntact()
    {
        QTemporaryDir dir;
        QByteArray binary;
        // The 3,145,745 bytes take every value from 0 to 255, because 131 is odd. The i / 4099
        // term shifts the cycle by one every 4099 bytes, so a lost or swapped block changes the
        // content.
        for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
            binary += char((i * 131 + i / 4099) % 256);
        // Lines that start with a dot, and a lone dot line, in an attachment and in the body.
        const QByteArray text = ".\r\n.hidden\r\nmid\r\n.\r\n";
        const QString binPath = dir.filePath("arxiv.bin");
        const QString txtPath = dir.filePath(QString::fromUtf8("qeyd ğ.txt"));
        for (const auto& [path, bytes] : {std::pair{binPath, binary}, std::pair{txtPath, text}}) {
            // f closes at the end of each pass, so the bytes are on disk before AddAttachmentFile
            // gets the path.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }

        SmtpClient smtp;
        setUp(smtp, server.password());
        wait(smtp.Connect());
        QVERIFY(smtp.capabilities().contains("PIPELINING"));
        MailMessage m;
        const QString subject = uniqueSubject(QString::fromUtf8("Fayl göndərildi"));
        m.SetFrom(QString::fromUtf8(server.user()) + "@" + server.domain());
        m.SetRecipients(QString::fromUtf8("Əli <ali@zarvo.example>, rauf@zarvo.example"));
        m.CCList() << Address{"", "nigar@zarvo.example"};
        m.BccList() << Address{"", "gizli@zarvo.example"};
        m.SetSubject(subject);
        m.SetBody({QString::fromUtf8("Size fayl gonderilib."), ".", ".nöqtə"});
        m.AddAttachmentFile(binPath);
        m.AddAttachmentFile(txtPath);
        wait(smtp.SendMessage(m));
        wait(smtp.Disconnect());

        const auto got = received(subject);
        QVERIFY(got);
        QCOMPARE(got->mailFrom, QStringLiteral("demo@zarvo.example"));
        // The envelope lists To, then Cc, then Bcc, with the display name of the first recipient
        // stripped.
        QCOMPARE(got->rcptTos,
                 (QStringList{"ali@zarvo.example", "rauf@zarvo.example", "nigar@zarvo.example", "gizli@zarvo.example"}));
        QCOMPARE(got->login, QString::fromUtf8(server.login()));
        const QByteArray raw = got->raw();
        // The Bcc address must reach the server as a recipient, as checked above, yet appear
        // nowhere in the message text.
        QVERIFY(!raw.contains("gizli@zarvo.example"));
        QVERIFY(raw.contains("\r\nCc: nigar@zarvo.example\r\n"));

        MailMessage back;
        got->parse(back);
        QCOMPARE(back.Subject(), subject);
        QCOMPARE(back.From(), QStringLiteral("demo@zarvo.example"));
        QCOMPARE(back.Recipients(), m.Recipients());
        QCOMPARE(back.CCList(), m.CCList());
        // These pointers refer to parts owned by back, so back must not be changed or reloaded
        // while they are in use.
        QList<const MessagePart*> files;
        QStringList texts;
        for (const MessagePart& p : back.Parts()) {
            if (p.kind == MessagePart::Kind::Attachment)
                files << &p;
            else
                texts << p.lines.join('\n');
        }
        // Exactly one text part is expected. Its "." and ".nöqtə" lines show that dots escaped for
        // SMTP come back neither doubled nor cut off.
        QCOMPARE(texts, QStringList{m.Body().join('\n')});
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0]->fileName, QStringLiteral("arxiv.bin"));
        QCOMPARE(files[1]->fileName, QString::fromUtf8("qeyd ğ.txt"));
        QCOMPARE(QCryptographicHash::hash(contentOf(files[0]->contentPath), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(binary, QCryptographicHash::Sha256));
        QCOMPARE(contentOf(files[1]->contentPath), text);
    }

    void plainMessagesOverOneConnection()
    {
        SmtpClient smtp;
        setUp(smtp, server.password());
        wait(smtp.Connect());
        const QString first = uniqueSubject(QString::fromUtf8("Xəbər : Müxtəlif"));
        const QString second = uniqueSubject(QStringLiteral("ikinci"));
        MailMessage m;
        m.SetFrom("demo@zarvo.example");
        m.SetRecipients("xeber@zarvo.example");
        m.SetBody({QString::fromUtf8("Bakıda hava"), ".", "..", "son"});
        m.SetSubject(first);
        // The same MailMessage is sent twice with only its subject changed, so the first send must
        // leave both the message and the connection reusable.
        wait(smtp.SendMessage(m));
        m.SetSubject(second);
        wait(smtp.SendMessage(m));
        wait(smtp.Disconnect());
        for (const QString& subject : {first, second}) {
            const auto got = received(subject);
            QVERIFY(got);
            QCOMPARE(got->rcptTos, QStringList{"xeber@zarvo.example"});
            MailMessage back;
            got->parse(back);
            // With no attachments the text comes back through Body() and Parts() stays empty,
            // unlike the message with files, whose text is read from a part.
            QCOMPARE(back.Body(), m.Body());
            QVERIFY(back.Parts().isEmpty());
        }
    }

    void wrongPasswordFailsWithServerText()
    {
        SmtpClient smtp;
        setUp(smtp, "not-the-password");
        wait(smtp.Connect());
        MailMessage m;
        m.SetFrom("demo@zarvo.example");
        m.SetRecipients("a@zarvo.example");
        m.SetSubject(uniqueSubject("never"));
        // Connect succeeds even with a wrong password; the rejection surfaces from SendMessage,
        // carrying the server's enhanced status code and text.
        const QString text = failureOf(smtp.SendMessage(m));
        QCOMPARE(text, QStringLiteral("5.7.8 Authentication credentials invalid"));
        QVERIFY(!text.contains("not-the-password"));
        // The session must still close in an orderly way after a failed send.
        wait(smtp.Disconnect());
    }

    void noLoginIsRefused()
    {
        SmtpClient smtp;
        setUp(smtp, server.password());
        // This has to follow setUp, which sets the login. The password stays set, so the empty
        // username alone makes the client send unauthenticated.
        smtp.setUsername({});
        wait(smtp.Connect());
        MailMessage m;
        m.SetFrom("demo@zarvo.example");
        m.SetRecipients("a@zarvo.example");
        QCOMPARE(failureOf(smtp.SendMessage(m)), QStringLiteral("5.7.0 Authentication required"));
        wait(smtp.Disconnect());
    }
};

QTEST_GUILESS_MAIN(TestSmtpServer)
#include "tst_SmtpServer.moc"
