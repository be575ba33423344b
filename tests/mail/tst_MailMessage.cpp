#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/MessageReader.h"
#include "mail/MessageWriter.h"
#include "support/Files.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace zarvo::mail;
using zarvo::test::contentOf;

namespace {

QString dataPath(const QString& name)
{
    return QStringLiteral(ZARVO_TEST_DATA_DIR "/messages/") + name;
}

QList<const MessagePart*> partsOf(const MailMessage& m, MessagePart::Kind kind)
{
    QList<const MessagePart*> out;
    for (const MessagePart& p : m.Parts()) {
        if (p.kind == kind)
            out << &p;
    }
    return out;
}

QStringList attachmentNames(const MailMessage& m)
{
    QStringList names;
    for (const MessagePart* p : partsOf(m, MessagePart::Kind::Attachment))
        names << p->fileName;
    return names;
}

QByteArray encode(MailMessage& m, const QDateTime& when = QDateTime::currentDateTime())
{
    MessageWriter writer(m, when);
    QByteArray out;
    for (QByteArray chunk = writer.next(); !chunk.isEmpty(); chunk = writer.next())
        out += chunk;
    return out;
}

QByteArray headerOf(const QByteArray& raw)
{
    return raw.left(raw.indexOf("\r\n\r\n") + 2);
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

}  // namespace

class MailMessageTest : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void headerOnly();
    void receivedFilesGoWithTheirParts();
    void plainFileName_data();
    void plainFileName();
    void setRecipients_data();
    void setRecipients();
    void clearMessage();
    void saveAttachment();
    void saveAttachmentNeverOverwrites();
    void saveAttachmentFailureLeavesNoFile();
    void roundTripMime();
    void roundTripPlainWithUuencode();
    void plainBodyOnly();
    void encodingSettledAtFirstSend();
    void unsafeHeaderValuesRefused_data();
    void unsafeHeaderValuesRefused();
    void missingAttachmentRefusedBeforeOutput();
    void largeAttachmentStreams();
    void hostileNestingAndPartCount();
};

void MailMessageTest::decode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QDateTime>("dateUtc");
    QTest::addColumn<QStringList>("body");
    QTest::addColumn<QStringList>("texts");  // each text part, lines joined with "\n"
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QList<QByteArray>>("contents");

    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    };
    QTest::newRow("plain") << "plain.eml" << "kamran@zarvo.example" << "Sabah iclas" << utc(2009, 3, 5, 10, 7, 9)
                           << QStringList{"Salam Leyla,", "", "Sabah saat 10-da iclas var.", ".. iki noqte ile baslayan setir"}
                           << QStringList{} << QStringList{} << QStringList{} << QList<QByteArray>{};
    QTest::newRow("alternative utf-8 qp + base64 html")
        << "alternative.eml" << "gunay@zarvo.example" << QString::fromUtf8("Görüş vaxtı: çərşənbə") << utc(2009, 11, 18, 9, 30, 0)
        << QStringList{}
        << QStringList{QString::fromUtf8("Salam!\nGörüş çərşənbə günü saat 15:00-da olacaq.\nİştirakınızı gözləyirik."),
                       QString::fromUtf8("<p>Salam!</p>\n<p>Görüş çərşənbə günü.</p>")}
        << QStringList{} << QStringList{} << QList<QByteArray>{};
    QTest::newRow("nested mixed/alternative/related")
        << "nested.eml" << "hesabat@zarvo.example" << "Hesabat" << utc(2010, 2, 1, 15, 45, 30) << QStringList{}
        << QStringList{"Hesabat elavede.", "<p>Hesabat <img src=\"cid:logo\"></p>"} << QStringList{"attachment", "hesabat.pdf"}
        << QStringList{"image/png", "application/pdf"}
        << QList<QByteArray>{contentOf(dataPath("nested-logo.bin")), contentOf(dataPath("nested-hesabat.pdf"))};
    QTest::newRow("windows-1251") << "windows-1251.eml" << "ivan@mail.example" << QString::fromUtf8("Привет мир")
                                  << utc(2009, 2, 10, 5, 0, 0) << QString::fromUtf8("Привет!\nКак дела?").split('\n')
                                  << QStringList{} << QStringList{} << QStringList{} << QList<QByteArray>{};
    QTest::newRow("koi8-r qp") << "koi8-r.eml" << "olga@mail.example" << QString::fromUtf8("Отчёт за март")
                               << utc(2009, 4, 3, 13, 20, 0) << QStringList{QString::fromUtf8("Отчёт готов.")} << QStringList{}
                               << QStringList{} << QStringList{} << QList<QByteArray>{};
    QTest::newRow("iso-8859-9") << "iso-8859-9.eml" << "ahmet@posta.example" << QString::fromUtf8("Şirket toplantısı")
                                << utc(2009, 4, 4, 9, 0, 0) << QStringList{QString::fromUtf8("Toplantı yarın, ağaç altında.")}
                                << QStringList{} << QStringList{} << QStringList{} << QList<QByteArray>{};
    QTest::newRow("rfc2231 and rfc2047 file names")
        << "rfc2231.eml" << "foto@zarvo.example" << QString::fromUtf8("Şəkillər") << utc(2009, 4, 5, 8, 0, 0) << QStringList{}
        << QStringList{QString::fromUtf8("Baxın.")}
        << QStringList{QString::fromUtf8("Şəkil göl.jpg"), QString::fromUtf8("çox uzun adı olan fayl.txt"), QString::fromUtf8("köhnə.doc")}
        << QStringList{"image/jpeg", "application/octet-stream", "application/octet-stream"}
        << QList<QByteArray>{"JPEGDATA-1", "continued name", "old style"};
    QTest::newRow("bad charset label") << "bad-charset.eml" << "spam@bad.example" << QString::fromUtf8("Ünvan dəyişdi")
                                       << utc(2009, 4, 6, 6, 6, 6) << QStringList{QString::fromUtf8("Yeni ünvan: Bakı")}
                                       << QStringList{} << QStringList{} << QStringList{} << QList<QByteArray>{};
    QTest::newRow("uuencoded plain") << "uuencoded.eml" << "old@client.example" << "Fayl" << utc(2009, 4, 7, 3, 7, 7)
                                     << QStringList{QString::fromUtf8("Fayl aşağıdadır."), "", "", "Sonra."} << QStringList{}
                                     << QStringList{"data.bin"} << QStringList{"application/octet-stream"}
                                     << QList<QByteArray>{contentOf(dataPath("uuencoded.bin"))};
    QTest::newRow("forwarded message") << "forwarded.eml" << "leyla@zarvo.example" << "Fwd: iclas" << utc(2009, 3, 5, 11, 0, 0)
                                       << QStringList{} << QStringList{"Baxin asagida."}
                                       << QStringList{QString::fromUtf8("İclas.eml"), "attachment"}
                                       << QStringList{"message/rfc822", "application/pdf"}
                                       << QList<QByteArray>{contentOf(dataPath("forwarded-inner.eml")).chopped(2), "%PDF-1.4\n"};  // the last CRLF belongs to the boundary
    QTest::newRow("single non-text part") << "single-attachment.eml" << "scanner@office.example" << "Scan"
                                          << utc(2009, 3, 6, 9, 0, 0) << QStringList{} << QStringList{}
                                          << QStringList{"scan 001.pdf"} << QStringList{"application/pdf"}
                                          << QList<QByteArray>{"%PDF-1.4\n"};
    QTest::newRow("hostile file names") << "traversal.eml" << "evil@bad.example" << "names" << utc(2009, 4, 8, 8, 8, 8)
                                        << QStringList{} << QStringList{}
                                        << QStringList{"x", "evil.exe", "abc.txt", "attachment", "notes.txt"}
                                        << QStringList{"application/octet-stream", "application/octet-stream",
                                                       "application/octet-stream", "application/octet-stream", "text/plain"}
                                        << QList<QByteArray>{"x content", "MZ", "ctl", "dots", "not shown as text"};
}

void MailMessageTest::decode()
{
    QFETCH(QString, file);
    QFETCH(QString, from);
    QFETCH(QString, subject);
    QFETCH(QDateTime, dateUtc);
    QFETCH(QStringList, body);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, names);
    QFETCH(QStringList, types);
    QFETCH(QList<QByteArray>, contents);

    // The same message read from a file and from bytes gives the same fields.
    for (bool fromFile : {true, false}) {
        MailMessage m;
        if (fromFile)
            m.loadFromFile(dataPath(file));
        else
            m.loadFromBytes(contentOf(dataPath(file)));
        QCOMPARE(m.From(), from);
        QCOMPARE(m.Subject(), subject);
        QCOMPARE(m.Date().toUTC(), dateUtc);
        QCOMPARE(m.Date().timeSpec(), Qt::LocalTime);
        QCOMPARE(m.Body(), body);
        QStringList gotTexts;
        for (const MessagePart* p : partsOf(m, MessagePart::Kind::Text))
            gotTexts << p->lines.join('\n');
        QCOMPARE(gotTexts, texts);
        const auto attachments = partsOf(m, MessagePart::Kind::Attachment);
        QCOMPARE(attachmentNames(m), names);
        for (int i = 0; i < attachments.size(); ++i) {
            QCOMPARE(attachments[i]->contentType, types[i]);
            QVERIFY(attachments[i]->ownsContent());
            QCOMPARE(contentOf(attachments[i]->contentPath), contents[i]);
        }
    }
}

void MailMessageTest::headerOnly()
{
    MailMessage m;
    m.loadFromFile(dataPath("nested.eml"), true);
    QCOMPARE(m.From(), QStringLiteral("hesabat@zarvo.example"));
    QCOMPARE(m.Subject(), QStringLiteral("Hesabat"));
    QVERIFY(m.Date().isValid());
    QVERIFY(m.Parts().isEmpty());
    QVERIFY(m.Body().isEmpty());

    // What "TOP n 0" gives: the header and its blank line.
    const QByteArray raw = contentOf(dataPath("alternative.eml"));
    m.loadFromBytes(raw.left(raw.indexOf("\r\n\r\n") + 4), true);
    QCOMPARE(m.Subject(), QString::fromUtf8("Görüş vaxtı: çərşənbə"));
    QCOMPARE(m.From(), QStringLiteral("gunay@zarvo.example"));

    // No Date header: the date stays invalid.
    m.loadFromBytes("From: a@b.example\r\nSubject: x\r\n\r\n", true);
    QVERIFY(!m.Date().isValid());
    m.loadFromBytes("From: a@b.example\r\nDate: sometime last week\r\n\r\n", true);
    QVERIFY(!m.Date().isValid());
    // No From header: the address is empty; a group's first member counts.
    m.loadFromBytes("Subject: x\r\n\r\n", true);
    QCOMPARE(m.From(), QString());
    m.loadFromBytes("From: Team: ali@x.example, rauf@x.example;\r\n\r\n", true);
    QCOMPARE(m.From(), QStringLiteral("ali@x.example"));
}

void MailMessageTest::receivedFilesGoWithTheirParts()
{
    QString path;
    {
        MailMessage m;
        m.loadFromFile(dataPath("nested.eml"));
        path = partsOf(m, MessagePart::Kind::Attachment).first()->contentPath;
        QVERIFY(QFile::exists(path));
        m.ClearMessage();
        QVERIFY(!QFile::exists(path));
        m.loadFromFile(dataPath("nested.eml"));
        path = partsOf(m, MessagePart::Kind::Attachment).first()->contentPath;
        QVERIFY(QFile::exists(path));
        // Loading another message replaces the parts and their files.
        m.loadFromFile(dataPath("plain.eml"));
        QVERIFY(!QFile::exists(path));
        m.loadFromFile(dataPath("nested.eml"));
        path = partsOf(m, MessagePart::Kind::Attachment).first()->contentPath;
    }
    QVERIFY(!QFile::exists(path));
}

void MailMessageTest::plainFileName_data()
{
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "report.pdf" << "report.pdf";
    QTest::newRow("traversal") << "../../x" << "x";
    QTest::newRow("absolute") << "/etc/passwd" << "passwd";
    QTest::newRow("backslashes") << "C:\\Users\\a\\b.doc" << "b.doc";
    QTest::newRow("dot dot") << ".." << "attachment";
    QTest::newRow("trailing slash") << "dir/" << "attachment";
    QTest::newRow("empty") << "" << "attachment";
    QTest::newRow("blank") << "   " << "attachment";
    QTest::newRow("control chars") << QString::fromUtf8("a\nb\r\tc\x7f.txt") << "abc.txt";
    QTest::newRow("azerbaijani") << QString::fromUtf8("Şəkil ğöl.jpg") << QString::fromUtf8("Şəkil ğöl.jpg");
    QTest::newRow("long keeps extension") << QString(300, 'a') + ".jpeg" << QString(200 - 5, 'a') + ".jpeg";
    QTest::newRow("long multibyte") << QString(150, QChar(0x0259)) << QString(100, QChar(0x0259));
}

void MailMessageTest::plainFileName()
{
    QFETCH(QString, suggested);
    QFETCH(QString, expected);
    QCOMPARE(zarvo::mail::plainFileName(suggested), expected);
}

void MailMessageTest::setRecipients_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("blank") << "   " << QStringList{} << QStringList{};
    QTest::newRow("single") << "a@zarvo.example" << QStringList{"a@zarvo.example"} << QStringList{""};
    QTest::newRow("comma and semicolon") << "a@x.example, b@x.example;c@x.example"
                                         << QStringList{"a@x.example", "b@x.example", "c@x.example"} << QStringList{"", "", ""};
    QTest::newRow("compose join, empty cc") << "a@x.example , " << QStringList{"a@x.example"} << QStringList{""};
    QTest::newRow("empty pieces") << ",, ;a@x.example;;" << QStringList{"a@x.example"} << QStringList{""};
    QTest::newRow("display name") << "Əli Məmmədov <ali@x.example>" << QStringList{"ali@x.example"}
                                  << QStringList{QString::fromUtf8("Əli Məmmədov")};
    QTest::newRow("quoted name with separators") << "\"Aliyev, Kamran; Dr\" <k@x.example>, b@x.example"
                                                 << QStringList{"k@x.example", "b@x.example"}
                                                 << QStringList{"Aliyev, Kamran; Dr", ""};
    QTest::newRow("escaped quote") << "\"Say \\\"hi\\\"\" <s@x.example>" << QStringList{"s@x.example"} << QStringList{"Say \"hi\""};
    QTest::newRow("comment with comma") << "k@x.example (Kamran, boss), b@x.example"
                                        << QStringList{"k@x.example", "b@x.example"} << QStringList{"Kamran, boss", ""};
    QTest::newRow("group") << "Dostlar: a@x.example, B <b@x.example>;" << QStringList{"a@x.example", "b@x.example"}
                           << QStringList{"", "B"};
    QTest::newRow("empty group") << "undisclosed-recipients:;" << QStringList{} << QStringList{};
    QTest::newRow("colon in quoted name") << "\"Re: x\" <r@x.example>" << QStringList{"r@x.example"} << QStringList{"Re: x"};
}

void MailMessageTest::setRecipients()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, names);
    MailMessage m;
    m.SetRecipients("old@x.example");
    m.SetRecipients(text);
    QStringList gotAddresses, gotNames;
    for (const Address& a : m.Recipients()) {
        gotAddresses << a.address;
        gotNames << a.name;
    }
    QCOMPARE(gotAddresses, addresses);
    QCOMPARE(gotNames, names);
}

void MailMessageTest::clearMessage()
{
    QTemporaryDir dir;
    MailMessage m;
    m.setFrom("me@x.example");
    m.SetRecipients("a@x.example");
    m.CCList() << Address{"", "c@x.example"};
    m.BccList() << Address{"", "b@x.example"};
    m.setSubject("s");
    m.setBody({"line"});
    m.setDate(QDateTime::currentDateTime());
    m.AddAttachmentFile(writeFile(dir, "f.txt", "x"));
    encode(m);
    QCOMPARE(m.encoding(), MailMessage::Encoding::Mime);
    m.ClearMessage();
    QVERIFY(m.From().isEmpty());
    QVERIFY(m.Recipients().isEmpty() && m.CCList().isEmpty() && m.BccList().isEmpty());
    QVERIFY(m.Subject().isEmpty() && m.Body().isEmpty() && !m.Date().isValid() && m.Parts().isEmpty());
    QCOMPARE(m.encoding(), MailMessage::Encoding::Automatic);
}

void MailMessageTest::saveAttachment()
{
    QTemporaryDir dir;
    MailMessage m;
    m.loadFromFile(dataPath("nested.eml"));
    const MessagePart* pdf = partsOf(m, MessagePart::Kind::Attachment).last();
    const QString target = dir.filePath("saved.pdf");
    m.SaveAttachment(*pdf, target);
    QCOMPARE(contentOf(target), contentOf(dataPath("nested-hesabat.pdf")));

    // An outgoing attachment copies its source file.
    MailMessage out;
    out.AddAttachmentFile(writeFile(dir, "source.bin", QByteArray(300000, '\x01')));
    out.SaveAttachment(out.Parts().first(), dir.filePath("copy.bin"));
    QCOMPARE(contentOf(dir.filePath("copy.bin")), QByteArray(300000, '\x01'));
}

void MailMessageTest::saveAttachmentNeverOverwrites()
{
    QTemporaryDir dir;
    MailMessage m;
    m.loadFromFile(dataPath("nested.eml"));
    const QString existing = writeFile(dir, "hesabat.pdf", "keep me");
    try {
        m.SaveAttachment(*partsOf(m, MessagePart::Kind::Attachment).last(), existing);
        QFAIL("saving onto an existing file succeeded");
    } catch (const MailError& e) {
        QCOMPARE(e.text(), QStringLiteral("Error saving attachment."));
    }
    QCOMPARE(contentOf(existing), QByteArray("keep me"));
}

void MailMessageTest::saveAttachmentFailureLeavesNoFile()
{
    QTemporaryDir dir;
    MailMessage m;
    m.AddAttachmentFile(dir.filePath("gone.bin"));  // the source does not exist
    QVERIFY_THROWS_EXCEPTION(MailError, m.SaveAttachment(m.Parts().first(), dir.filePath("out.bin")));
    QVERIFY(!QFile::exists(dir.filePath("out.bin")));
    m.ClearMessage();
    m.AddAttachmentFile(writeFile(dir, "ok.bin", "data"));
    QVERIFY_THROWS_EXCEPTION(MailError, m.SaveAttachment(m.Parts().first(), dir.filePath("no/such/folder/out.bin")));

    // A write that fails half way (the disk is full) removes the partial file.
    MailMessage big;
    big.AddAttachmentFile(writeFile(dir, "big.bin", QByteArray(1 << 20, 'b')));
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        big.SaveAttachment(big.Parts().first(), dir.filePath("partial.bin"));
    } catch (const MailError& e) {
        threw = e.text() == QStringLiteral("Error saving attachment.");
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    QVERIFY(threw);
    QVERIFY(!QFile::exists(dir.filePath("partial.bin")));
}

void MailMessageTest::roundTripMime()
{
    QTemporaryDir dir;
    QByteArray binary;
    for (int i = 0; i < 70000; ++i)
        binary += char(i * 7 % 256);
    MailMessage m;
    m.setFrom("user@zarvo.example");
    m.SetRecipients(QString::fromUtf8("Əli <ali@zarvo.example>, rauf@zarvo.example"));
    m.CCList() << Address{"", "nigar@zarvo.example"};
    m.BccList() << Address{"", "secret@zarvo.example"};
    m.setSubject(QString::fromUtf8("Fayl: şəkil və hesabat"));
    m.setBody({QString::fromUtf8("Size user@zarvo.example terefinden fayl gonderilib."), ".dot line", ""});
    m.AddAttachmentFile(writeFile(dir, "data.bin", binary));
    m.AddAttachmentFile(writeFile(dir, QString::fromUtf8("şəkil ğ.txt"), "text\r\n.\r\nmore"));
    m.AddAttachmentFile(writeFile(dir, "empty.dat", ""));

    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
    const QByteArray raw = encode(m, when);
    const QByteArray header = headerOf(raw);
    QVERIFY2(header.contains("\r\nFrom: user@zarvo.example\r\n"), header);
    QVERIFY(header.contains("\r\nCc: nigar@zarvo.example\r\n"));
    QVERIFY(!raw.contains("secret@zarvo.example"));
    QVERIFY(header.contains("Content-Type: multipart/mixed"));
    QVERIFY(header.contains("MIME-Version: 1.0"));
    QVERIFY(header.contains("Message-Id: <"));
    QVERIFY(!header.contains(QString::fromUtf8("şəkil").toUtf8()));  // RFC 2047, never raw 8-bit
    QVERIFY(raw.contains("application/octet-stream"));
    QVERIFY(!raw.contains("\n\n") && raw.count('\n') == raw.count("\r\n"));
    for (const QByteArray& line : raw.split('\n'))
        QVERIFY(line.size() <= 1000);

    MailMessage back;
    back.loadFromBytes(raw);
    QCOMPARE(back.From(), m.From());
    QCOMPARE(back.Subject(), m.Subject());
    QCOMPARE(back.Date(), when);
    QCOMPARE(back.Recipients(), m.Recipients());
    QCOMPARE(back.CCList(), m.CCList());
    QVERIFY(back.Body().isEmpty());
    const auto texts = partsOf(back, MessagePart::Kind::Text);
    QCOMPARE(texts.size(), 1);
    QCOMPARE(texts.first()->lines, m.Body());
    QCOMPARE(attachmentNames(back), (QStringList{"data.bin", QString::fromUtf8("şəkil ğ.txt"), "empty.dat"}));
    const auto files = partsOf(back, MessagePart::Kind::Attachment);
    QCOMPARE(contentOf(files[0]->contentPath), binary);
    QCOMPARE(contentOf(files[1]->contentPath), QByteArray("text\r\n.\r\nmore"));
    QCOMPARE(contentOf(files[2]->contentPath), QByteArray());
    QCOMPARE(files[0]->contentType, QStringLiteral("application/octet-stream"));

    // The body became a text part that stays in the message, in front of the files.
    QCOMPARE(m.Parts().size(), 4);
    QCOMPARE(m.Parts().first().kind, MessagePart::Kind::Text);
}

void MailMessageTest::roundTripPlainWithUuencode()
{
    QTemporaryDir dir;
    QByteArray binary;
    for (int i = 0; i < 5000; ++i)
        binary += char(255 - i % 256);
    MailMessage m;
    m.setFrom("user@zarvo.example");
    m.SetRecipients("friend@zarvo.example");
    m.setSubject("FAYL");
    m.setBody({QString::fromUtf8("Salam, fayl göndərirəm."), "."});
    encode(m);  // the first send settles plain text
    QCOMPARE(m.encoding(), MailMessage::Encoding::Plain);
    m.AddAttachmentFile(writeFile(dir, "one.bin", binary));
    m.AddAttachmentFile(writeFile(dir, QString::fromUtf8("iki ş.txt"), "short"));
    const QByteArray raw = encode(m);
    QVERIFY(!headerOf(raw).contains("multipart"));
    QVERIFY(headerOf(raw).contains("Content-Transfer-Encoding: 8bit"));
    QVERIFY(raw.contains("\r\nbegin 644 one.bin\r\n"));
    QVERIFY(raw.contains("\r\nend\r\n"));

    MailMessage back;
    back.loadFromBytes(raw);
    QCOMPARE(back.Body(), m.Body());
    QCOMPARE(attachmentNames(back), (QStringList{"one.bin", QString::fromUtf8("iki ş.txt")}));
    const auto files = partsOf(back, MessagePart::Kind::Attachment);
    QCOMPARE(contentOf(files[0]->contentPath), binary);
    QCOMPARE(contentOf(files[1]->contentPath), QByteArray("short"));
}

void MailMessageTest::plainBodyOnly()
{
    MailMessage m;
    m.setFrom("user@zarvo.example");
    m.SetRecipients("xeber@zarvo.example");
    m.setSubject(QString::fromUtf8("Başlıq : Müxtəlif"));
    const QString longLine = QString::fromUtf8("ə").repeated(1200);
    m.setBody({QString::fromUtf8("Xəbər mətni"), "", longLine, "end"});
    const QByteArray raw = encode(m);
    QVERIFY(headerOf(raw).contains("Content-Type: text/plain; charset=utf-8"));
    QVERIFY(!headerOf(raw).contains("\r\nCc:"));
    for (const QByteArray& line : raw.split('\n'))
        QVERIFY(line.size() <= 1000);
    MailMessage back;
    back.loadFromBytes(raw);
    QCOMPARE(back.Subject(), m.Subject());
    QCOMPARE(back.Body(), m.Body());
    QVERIFY(back.Parts().isEmpty());
    QVERIFY(back.Date().isValid());
}

void MailMessageTest::encodingSettledAtFirstSend()
{
    QTemporaryDir dir;
    MailMessage m;
    m.setFrom("u@zarvo.example");
    m.SetRecipients("c@zarvo.example");
    m.setBody({"Size u@zarvo.example terefinden fayl gonderilib."});
    m.AddAttachmentFile(writeFile(dir, "a.txt", "A"));
    encode(m);
    QCOMPARE(m.encoding(), MailMessage::Encoding::Mime);
    // A second send keeps MIME; the body now goes out before the first boundary only.
    m.AddAttachmentFile(writeFile(dir, "b.txt", "B"));
    const QByteArray raw = encode(m);
    QCOMPARE(m.Parts().size(), 3);
    MailMessage back;
    back.loadFromBytes(raw);
    QCOMPARE(attachmentNames(back), (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(partsOf(back, MessagePart::Kind::Text).size(), 1);
    const qsizetype firstBoundary = raw.indexOf("\r\n--", raw.indexOf("\r\n\r\n"));
    QVERIFY(raw.left(firstBoundary).contains("terefinden fayl gonderilib."));
}

void MailMessageTest::unsafeHeaderValuesRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("from CR LF") << "from" << "a@x.example\r\nBcc: victim@x.example";
    QTest::newRow("from angle") << "from" << "a@x.example> SIZE=1";
    QTest::newRow("to LF") << "to" << "a@x.example\nb";
    QTest::newRow("to NUL") << "to" << QString("a@x.example") + QChar(0);
    QTest::newRow("to angle") << "to" << "a@x.example> NOTIFY=NEVER";
    QTest::newRow("cc CR") << "cc" << "c@x.example\r";
    QTest::newRow("bcc LF") << "bcc" << "c@x.example\n";
    QTest::newRow("name LF") << "name" << "Evil\nBcc: x@y";
    QTest::newRow("subject LF") << "subject" << "Hi\nBcc: victim@x.example";
    QTest::newRow("subject CR") << "subject" << "Hi\r";
}

void MailMessageTest::unsafeHeaderValuesRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    MailMessage m;
    m.setFrom("u@x.example");
    m.SetRecipients("r@x.example");
    if (field == "from")
        m.setFrom(value);
    else if (field == "to")
        m.Recipients() << Address{"", value};
    else if (field == "cc")
        m.CCList() << Address{"", value};
    else if (field == "bcc")
        m.BccList() << Address{"", value};
    else if (field == "name")
        m.Recipients() << Address{value, "n@x.example"};
    else
        m.setSubject(value);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(MailError, m.writeTo(out));
    QVERIFY(out.data().isEmpty());
}

void MailMessageTest::missingAttachmentRefusedBeforeOutput()
{
    QTemporaryDir dir;
    MailMessage m;
    m.setFrom("u@x.example");
    m.SetRecipients("r@x.example");
    m.AddAttachmentFile(dir.filePath("moved-away.bin"));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        m.writeTo(out);
        QFAIL("a missing attachment was sent");
    } catch (const MailError& e) {
        QVERIFY2(e.text().contains("moved-away.bin"), qPrintable(e.text()));
    }
    QVERIFY(out.data().isEmpty());
}

void MailMessageTest::largeAttachmentStreams()
{
    QTemporaryDir dir;
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 31 + i / 997) % 256);
    const QString source = dir.filePath("big.bin");
    QCryptographicHash sourceHash(QCryptographicHash::Sha256);
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 12; ++i) {
            f.write(block);
            sourceHash.addData(block);
        }
    }
    MailMessage m;
    m.setFrom("u@x.example");
    m.SetRecipients("r@x.example");
    m.setBody({"big"});
    m.AddAttachmentFile(source);
    const QString wire = dir.filePath("wire.eml");
    {
        MessageWriter writer(m);
        QFile f(wire);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (QByteArray chunk = writer.next(); !chunk.isEmpty(); chunk = writer.next()) {
            QVERIFY2(chunk.size() <= 2 * MessageWriter::ChunkSize, QByteArray::number(chunk.size()));
            f.write(chunk);
        }
    }
    MailMessage back;
    back.loadFromFile(wire);
    const auto files = partsOf(back, MessagePart::Kind::Attachment);
    QCOMPARE(files.size(), 1);
    QFile got(files.first()->contentPath);
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCryptographicHash gotHash(QCryptographicHash::Sha256);
    QVERIFY(gotHash.addData(&got));
    QCOMPARE(gotHash.result(), sourceHash.result());
}

void MailMessageTest::hostileNestingAndPartCount()
{
    // Deep nesting: parts beyond the depth bound are dropped, nothing crashes.
    QByteArray deep = "From: a@x.example\r\nSubject: deep\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n";
    const int levels = 3000;
    for (int i = 0; i < levels; ++i)
        deep += "--b" + QByteArray::number(i) + "\r\nContent-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i + 1) + "\"\r\n\r\n";
    deep += "--b" + QByteArray::number(levels) + "\r\nContent-Type: text/plain\r\n\r\ndeepest\r\n";
    MailMessage m;
    m.loadFromBytes(deep);
    QCOMPARE(m.Subject(), QStringLiteral("deep"));
    QVERIFY(m.Parts().isEmpty());

    // Many tiny parts: bounded.
    QByteArray many = "From: a@x.example\r\nSubject: many\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    for (int i = 0; i < 200000; ++i)
        many += "--b\r\n\r\nx\r\n";
    many += "--b--\r\n";
    QTemporaryDir dir;
    const QString path = writeFile(dir, "many.eml", many);
    m.loadFromFile(path);
    QCOMPARE(m.Subject(), QStringLiteral("many"));
    QCOMPARE(m.Parts().size(), MaxMimeParts);
}

QTEST_GUILESS_MAIN(MailMessageTest)
#include "tst_MailMessage.moc"
