/*
 * Checks how mail messages are read, shown, written and saved, with Qt Test: a private slot is a
 * test, and a slot ending in _data fills the table whose rows the slot of the same name fetches.
 * Messages come from .eml files or from bytes built in the test, go through one of the MailMessage
 * load calls, and are judged by their fields, their parts and the files those parts point to.
 * Round trips go the other way: a message built with setters is drained from a MessageWriter and
 * loaded into a second message for comparison. Tests share no state; each makes its own messages
 * and, where it needs files, its own QTemporaryDir. The tests of arriving files also use a second
 * thread that announces progress through an ArrivingFile while the message is read.
 */
#include "mail/ArrivingFile.h"
#include "mail/HeaderFields.h"
#include "mail/HtmlText.h"
#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/MessageRanges.h"
#include "mail/MessageReader.h"
#include "mail/MessageWriter.h"
#include "mail/PlainFileName.h"
#include "support/Files.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <chrono>
#include <csignal>
#include <thread>

using namespace zarvo::mail;
using zarvo::test::contentOf;

namespace {

// The macro is joined to "/messages/" by literal concatenation, so it must expand to a string
// literal. A name may climb out of that folder: "../demo/x.eml" resolves to the demo folder beside
// it.
QString dataPath(const QString& name) { return QStringLiteral(ZARVO_TEST_DATA_DIR "/messages/") + name; }

// Collects pointers into the list the message itself holds, in message order. They are good only
// until that message is loaded again, cleared or destroyed, so callers use them at once or copy
// what they need.
QList<const MessagePart*> partsOf(const MailMessage& m, MessagePart::Kind kind)
{
    QList<const MessagePart*> out;
    for (const MessagePart& p : m.Parts()) {
        if (p.kind == kind)
            out << &p;
    }
    return out;
}

// Keeps the order of the parts, so index i here and index i in partsOf() for attachments mean the
// same part; decode() relies on that.
QStringList attachmentNames(const MailMessage& m)
{
    QStringList names;
    for (const MessagePart* p : partsOf(m, MessagePart::Kind::Attachment))
        names << p->fileName;
    return names;
}

// Takes the message by non-const reference because writing changes it: the first send settles its
// encoding and may turn the body into a text part. The default date is taken anew at each call.
QByteArray encode(MailMessage& m, const QDateTime& when = QDateTime::currentDateTime())
{
    MessageWriter writer(m, when);
    QByteArray out;
    // An empty chunk is the writer's sign that the message is complete, so the loop must stop
    // there and not at a size.
    for (QByteArray chunk = writer.next(); !chunk.isEmpty(); chunk = writer.next())
        out += chunk;
    return out;
}

// Cuts after the CRLF of the last field, so that a search for "\r\nName: value\r\n" can match that
// field too: in "A: b\r\n\r\ntext" the blank line is found at 4 and six bytes are kept. The very
// first field has no CRLF before it and can't be matched that way.
QByteArray headerOf(const QByteArray& raw) { return raw.left(raw.indexOf("\r\n\r\n") + 2); }

// Writes the bytes as they are, without text mode, so CRLF and NUL survive on each platform. The
// file is closed when the function returns, before a caller reads it.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // QVERIFY can't be used in a function that returns a value, so a failed write ends the whole
    // run.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

}  // namespace

// Has no fields, so slots don't depend on one another's results. A new test needs a slot declared
// here; its table, if it has one, must bear the same name with _data added, or Qt Test won't
// connect the two.
class MailMessageTest : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void readable_data();
    void readable();
    void htmlToText_data();
    void htmlToText();
    void htmlBounds_data();
    void htmlBounds();
    void htmlPastBoundsIsOfferedWhole();
    void base64Content_data();
    void base64Content();
    void headerOnly();
    void receivedFilesGoWithTheirParts();
    void plainFileName_data();
    void plainFileName();
    void safeSaveName_data();
    void safeSaveName();
    void setRecipients_data();
    void setRecipients();
    void clearMessage();
    void saveAttachment();
    void saveAttachmentNeverOverwrites();
    void saveAttachmentFailureLeavesNoFile();
    void saveAttachmentKilledLeavesNoFile();
    void roundTripMime();
    void roundTripPlainWithUuencode();
    void plainBodyOnly();
    void headerWordsInUtf8_data();
    void headerWordsInUtf8();
    void encodingSettledAtFirstSend();
    void unsafeHeaderValuesRefused_data();
    void unsafeHeaderValuesRefused();
    void missingAttachmentRefusedBeforeOutput();
    void largeAttachmentStreams();
    void hostileNestingAndPartCount();
    void longTextsNameTheirFile_data();
    void longTextsNameTheirFile();
    void headerNulsPastTheBound_data();
    void headerNulsPastTheBound();
    void partsPastTheBoundAreCounted();
    void closingLineAcrossReads_data();
    void closingLineAcrossReads();
    void bareAddressesInLists();
    void readWhileArriving_data();
    void readWhileArriving();
    void arrivalAbortedLeavesNothing();
    void listingFieldsAsTheFullParse_data();
    void listingFieldsAsTheFullParse();
};

// Expected results for one .eml file per row. A message that is just text has its lines in body;
// in a multipart message body stays empty and the text shows up in texts. The lists names, types
// and contents run in parallel, one entry for each attachment.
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

    // Dates are written in UTC, so the expected instant doesn't depend on the time zone of the
    // machine that runs the tests.
    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    };
    // The last body line must come out with both of its leading dots.
    QTest::newRow("plain") << "plain.eml"
                           << "kamran@zarvo.example"
                           << "Sabah iclas" << utc(2009, 3, 5, 10, 7, 9)
                           << QStringList{"Salam Leyla,", "", "Sabah saat 10-da iclas var.", ".. iki noqte ile baslayan setir"}
                           << QStringList{} << QStringList{} << QStringList{} << QList<QByteArray>{};
    QTest::newRow("alternative utf-8 qp + base64 html")
        << "alternative.eml"
        << "gunay@zarvo.example" << QString::fromUtf8("Görüş vaxtı: çərşənbə") << utc(2009, 11, 18, 9, 30, 0) << QStringList{}
        << QStringList{QString::fromUtf8("Salam!\nGörüş çərşənbə günü saat 15:00-da olacaq.\nİştirakınızı gözləyirik.")}
        << QStringList{} << QStringList{} << QList<QByteArray>{};
    // The picture has no name of its own in the result and gets the fallback "attachment"; the
    // part is still offered, in its place before the PDF.
    QTest::newRow("nested mixed/alternative/related")
        << "nested.eml"
        << "hesabat@zarvo.example"
        << "Hesabat" << utc(2010, 2, 1, 15, 45, 30) << QStringList{} << QStringList{"Hesabat elavede."}
        << QStringList{"attachment", "hesabat.pdf"} << QStringList{"image/png", "application/pdf"}
        << QList<QByteArray>{contentOf(dataPath("nested-logo.bin")), contentOf(dataPath("nested-hesabat.pdf"))};
    QTest::newRow("windows-1251") << "windows-1251.eml"
                                  << "ivan@mail.example" << QString::fromUtf8("Привет мир") << utc(2009, 2, 10, 5, 0, 0)
                                  << QString::fromUtf8("Привет!\nКак дела?").split('\n') << QStringList{} << QStringList{}
                                  << QStringList{} << QList<QByteArray>{};
    QTest::newRow("koi8-r qp") << "koi8-r.eml"
                               << "olga@mail.example" << QString::fromUtf8("Отчёт за март") << utc(2009, 4, 3, 13, 20, 0)
                               << QStringList{QString::fromUtf8("Отчёт готов.")} << QStringList{} << QStringList{}
                               << QStringList{} << QList<QByteArray>{};
    QTest::newRow("iso-8859-9") << "iso-8859-9.eml"
                                << "ahmet@posta.example" << QString::fromUtf8("Şirket toplantısı") << utc(2009, 4, 4, 9, 0, 0)
                                << QStringList{QString::fromUtf8("Toplantı yarın, ağaç altında.")} << QStringList{}
                                << QStringList{} << QStringList{} << QList<QByteArray>{};
    QTest::newRow("rfc2231 and rfc2047 file names")
        << "rfc2231.eml"
        << "foto@zarvo.example" << QString::fromUtf8("Şəkillər") << utc(2009, 4, 5, 8, 0, 0) << QStringList{}
        << QStringList{QString::fromUtf8("Baxın.")}
        << QStringList{QString::fromUtf8("Şəkil göl.jpg"), QString::fromUtf8("çox uzun adı olan fayl.txt"),
                       QString::fromUtf8("köhnə.doc")}
        << QStringList{"image/jpeg", "application/octet-stream", "application/octet-stream"}
        << QList<QByteArray>{"JPEGDATA-1", "continued name", "old style"};
    QTest::newRow("bad charset label") << "bad-charset.eml"
                                       << "spam@bad.example" << QString::fromUtf8("Ünvan dəyişdi") << utc(2009, 4, 6, 6, 6, 6)
                                       << QStringList{QString::fromUtf8("Yeni ünvan: Bakı")} << QStringList{} << QStringList{}
                                       << QStringList{} << QList<QByteArray>{};
    // The uuencoded block is taken out of the body while the lines around it stay, the two empty
    // ones included. Such a block carries a name but no type, hence the general
    // application/octet-stream.
    QTest::newRow("uuencoded plain") << "uuencoded.eml"
                                     << "old@client.example"
                                     << "Fayl" << utc(2009, 4, 7, 3, 7, 7)
                                     << QStringList{QString::fromUtf8("Fayl aşağıdadır."), "", "", "Sonra."} << QStringList{}
                                     << QStringList{"data.bin"} << QStringList{"application/octet-stream"}
                                     << QList<QByteArray>{contentOf(dataPath("uuencoded.bin"))};
    // The enclosed message is offered as a file and is not opened: its own text must not turn up
    // among the texts.
    QTest::newRow("forwarded message") << "forwarded.eml"
                                       << "leyla@zarvo.example"
                                       << "Fwd: iclas" << utc(2009, 3, 5, 11, 0, 0) << QStringList{}
                                       << QStringList{"Baxin asagida."}
                                       << QStringList{QString::fromUtf8("İclas.eml"), "attachment"}
                                       << QStringList{"message/rfc822", "application/pdf"}
                                       << QList<QByteArray>{contentOf(dataPath("forwarded-inner.eml")).chopped(2),
                                                            "%PDF-1.4\n"};  // the last CRLF belongs to the boundary
    // A message without multipart structure can still be one attachment; then both the body and
    // the list of texts are empty.
    QTest::newRow("single non-text part") << "single-attachment.eml"
                                          << "scanner@office.example"
                                          << "Scan" << utc(2009, 3, 6, 9, 0, 0) << QStringList{} << QStringList{}
                                          << QStringList{"scan 001.pdf"} << QStringList{"application/pdf"}
                                          << QList<QByteArray>{"%PDF-1.4\n"};
    QTest::newRow("white space before the first header field")
        << "leading-space.eml"
        << "bosluq@zarvo.example"
        << "Bosluqla baslayan" << utc(2027, 1, 4, 9, 0, 0) << QStringList{"Basliq bosluqla baslayir."} << QStringList{}
        << QStringList{} << QStringList{} << QList<QByteArray>{};
    QTest::newRow("an address without angle brackets after the name")
        << "bare-address.eml"
        << "bb@bug.example"
        << "Bucaqsiz unvan" << utc(2027, 1, 4, 12, 0, 0) << QStringList{QString::fromUtf8("Ünvan bucaq mötərizəsi olmadan.")}
        << QStringList{} << QStringList{} << QStringList{} << QList<QByteArray>{};
    // Names lose their folders and control characters, and one that leaves nothing usable becomes
    // "attachment". The last part is text/plain, yet it counts as a file and its content must not
    // appear among the texts.
    QTest::newRow("hostile file names") << "traversal.eml"
                                        << "evil@bad.example"
                                        << "names" << utc(2009, 4, 8, 8, 8, 8) << QStringList{} << QStringList{}
                                        << QStringList{"x", "evil.exe", "abc.txt", "attachment", "notes.txt"}
                                        << QStringList{"application/octet-stream", "application/octet-stream",
                                                       "application/octet-stream", "application/octet-stream", "text/plain"}
                                        << QList<QByteArray>{"x content", "MZ", "ctl", "dots", "not shown as text"};
}

// Loads each message twice, by path and by bytes, and holds both against the same row.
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
        // A fresh message for each pass, so nothing from the first load can make the second one
        // look right.
        MailMessage m;
        if (fromFile)
            m.LoadFromFile(dataPath(file));
        else
            m.LoadFromBytes(contentOf(dataPath(file)));
        QCOMPARE(m.From(), from);
        QCOMPARE(m.Subject(), subject);
        QCOMPARE(m.Date().toUTC(), dateUtc);
        // QDateTime compares instants whatever their time zone, so the check above can't see
        // whether the date was given in local time; this one does.
        QCOMPARE(m.Date().timeSpec(), Qt::LocalTime);
        QCOMPARE(m.Body(), body);
        QStringList gotTexts;
        for (const MessagePart* p : partsOf(m, MessagePart::Kind::Text))
            gotTexts << p->lines.join('\n');
        QCOMPARE(gotTexts, texts);
        // These point into m, and the files they name belong to its parts, so the contents have to
        // be read before m goes at the end of the pass.
        const auto attachments = partsOf(m, MessagePart::Kind::Attachment);
        QCOMPARE(attachmentNames(m), names);
        // The names were compared first and a mismatch has already ended the test, so i stays
        // within names. A row must give as many types and contents as names, since both are
        // indexed with the same i.
        for (int i = 0; i < attachments.size(); ++i) {
            QCOMPARE(attachments[i]->contentType, types[i]);
            // A received attachment lives in a file the part itself must remove; an outgoing one
            // merely refers to the user's file.
            QVERIFY(attachments[i]->ownsContent());
            QCOMPARE(contentOf(attachments[i]->contentPath), contents[i]);
        }
    }
}

// What the reader shows for the shapes of mail people receive, through the path the reader
// window uses (a file from RETR, then ReadableText and the attachment rows).
void MailMessageTest::readable_data()
{
    // An entry in contains may span several lines, and then it also fixes the order of the texts
    // and the blank lines between them.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("contains");  // each must appear in the memo text
    QTest::addColumn<QStringList>("lacks");     // none may appear
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<QByteArray>>("contents");  // compared by SHA-256

    const auto u = [](const char* s) { return QString::fromUtf8(s); };
    QTest::newRow("alternative: the plain text, not HTML or calendar")
        << "alt-plain-html.eml" << u("Dəvət") << QStringList{u("Görüş cümə günü saat 15:00-da.\nÜnvan: Nizami küçəsi 5.")}
        << QStringList{"<", "HTML variant", "VCALENDAR"} << QStringList{} << QList<QByteArray>{};
    // The text is made from the HTML branch: a link's address follows its words in parentheses,
    // list items get a bullet, and references are resolved. That is why "&amp;" and "&#" stand in
    // lacks beside tags and script words.
    QTest::newRow("alternative without plain: text made from HTML")
        << "alt-html-only.eml"
        << "Xeberler"
        << QStringList{u("Həftənin xəbərləri\n\nSalam,\nLeyla!\n\nA & B < C ə ə son\n\n"
                         "Ətraflı: burada oxuyun (https://zarvo.example/xeber?id=1&x=2).\n"),
                       u("• birinci\n• ikinci"), "Loqo"}
        << QStringList{"<p", "<b", "color", "alert", "fetch", "tracker", "hidden", u("Bülleten"), "VCALENDAR", "&amp;", "&#"}
        << QStringList{} << QList<QByteArray>{};
    // The words in lacks come from the text-like files (the note, the table and the nameless
    // report): their content must be saved but must not run into the message text.
    QTest::newRow("every inline text part in order; text files are files")
        << "inline-texts.eml"
        << "Telefondan"
        << QStringList{u("Şəkil aşağıdadır.\n\n-- \nTelefonumdan göndərildi\n\nThe message could not be delivered.\n\n"
                         "Subject: geri qayidan")}
        << QStringList{"Bu fayl qeyddir", "alma;3", "Reporting-MTA"}
        << QStringList{"IMG_0001.jpg", "qeyd.txt", "cedvel.csv", "attachment"}
        << QList<QByteArray>{"JPEGDATA", "Bu fayl qeyddir.", "ad;say\nalma;3", "Reporting-MTA: dns; mx.zarvo.example"};
    // The named parts are both shown and offered. The HTML one appears as "Üçüncü qeyd." in the
    // text while its file keeps the tags, and gizli.txt is a file only.
    QTest::newRow("inline text parts with a file name are read, and offered as files")
        << "inline-named-texts.eml"
        << "Qeydler" << QStringList{u("Qeydlər aşağıdadır.\n\nBirinci qeyd.\n\nİkinci qeyd.\n\nÜçüncü qeyd.")}
        << QStringList{"gizli", u("mətnə düşmür"), "<p>"} << QStringList{"qeyd.txt", "ikinci.txt", "cedvel.html", "gizli.txt"}
        << QList<QByteArray>{"Birinci qeyd.", u("İkinci qeyd.").toUtf8(), u("<p>Üçüncü <b>qeyd</b>.</p>").toUtf8(),
                             u("Bu fayl mətnə düşmür.").toUtf8()};
    QTest::newRow("no blank line after the header: the first line that is no field begins the body")
        << "no-blank-line.eml" << u("Boş sətirsiz")
        << QStringList{u("Bu mətn başlıqdan dərhal sonra gəlir.\nQeyd: bu sətir də mətndir.\n\nSon.")} << QStringList{"skaner"}
        << QStringList{} << QList<QByteArray>{};
    QTest::newRow("no blank line after a MIME header")
        << "no-blank-line-mime.eml"
        << "MIME, bos setirsiz" << QStringList{"<p>Ilk setir bir teq ile baslayir."} << QStringList{} << QStringList{}
        << QList<QByteArray>{};
    // Found by fuzzing: an empty base64 part failed the whole message read from a file.
    QTest::newRow("empty base64 parts, and a part header without its blank line")
        << "empty-base64.eml"
        << "Bos hisseler" << QStringList{"Salam."} << QStringList{"U29u"} << QStringList{"bos.bin"} << QList<QByteArray>{""};
    // "Ã", "Ð" and "Ñ" are what the bytes C3, D0 and D1 look like in Latin-1. They begin many
    // UTF-8 letters, so seeing one of them means that UTF-8 text was read in the wrong charset.
    QTest::newRow("charsets: a bad byte is one U+FFFD; undeclared 8-bit text")
        << "charsets.eml"
        << "Charsets"
        << QStringList{u("Salam dünya, \uFFFD hər şey qaydasındadır."), u("Привет, \uFFFD всё хорошо."), u("Bakı, Şəki, Gəncə."),
                       u("Отчёт готов, спасибо."), u("Toplantı yarın, ağaç altında.")}
        << QStringList{u("Ã"), u("Ð"), u("Ñ")} << QStringList{} << QList<QByteArray>{};
    QTest::newRow("encoded words after \"=\" padding, RFC 2047 and RFC 2231 names")
        << "encoded-words.eml" << u("AbCd Çərşənbə hesabatı") << QStringList{"Fayllar."} << QStringList{}
        << QStringList{u("hesabatı mart.pdf"), u("Çərşənbə hesabatı.xlsx")} << QList<QByteArray>{"PDF1", "XLSX"};
    // The content is given with its length because it starts with a NUL, which would otherwise end
    // the literal. Five bytes make two base64 groups, the second of which needs one "=" that is
    // left out here.
    QTest::newRow("base64 without its final padding")
        << "base64-unpadded.eml"
        << "Padding" << QStringList{u("Son hərf itməməlidir: z")} << QStringList{} << QStringList{"data.bin"}
        << QList<QByteArray>{QByteArray("\x00\x01\x02\x03\x04", 5)};
    // "begin" and the lone backquote, uuencode's empty closing line, belong to the block and must
    // go with it, though no "end" marks where the block stops.
    QTest::newRow("uuencode without \"end\": the text after it stays")
        << "uuencoded-no-end.eml"
        << "uu" << QStringList{u("Fayl aşağıdadır.\n\n"), u("\nSonrakı mətn qalmalıdır.\nSon.")} << QStringList{"begin", "`"}
        << QStringList{"data.bin"} << QList<QByteArray>{QByteArray("\x00\x01\x02\x03\x04", 5)};
    // A right-to-left control makes the end of a name display reversed, so a program can look like
    // a document. Without the control the third name shows the ending it really has, .exe.
    QTest::newRow("NUL and direction controls left out of names")
        << "hostile-names.eml"
        << "names" << QStringList{} << QStringList{}
        << QStringList{"fatura.exe.pdf", "fatura.exe.pdf", "faturafdp.exe", "qeyd.txt", "fatura.exe.pdf"}
        << QList<QByteArray>{"x", "x", "x", "x", "x"};
    // The text is taken from the plain branch, but the picture that belongs to the HTML branch
    // must still be offered, or it would be lost to the reader.
    QTest::newRow("files of the HTML alternative: a related picture")
        << "alt-related-image.eml" << u("Loqo ilə dəvət") << QStringList{u("Dəvətnamə loqo ilə birlikdədir.")}
        << QStringList{"<p", "cid:"} << QStringList{"loqo.png"} << QList<QByteArray>{"PNGDATA"};
    QTest::newRow("files of the HTML alternative: a PDF among HTML pieces")
        << "alt-inline-pdf.eml" << u("Hesabat mətnin içində") << QStringList{u("Hesabat aşağıdadır:\n\nSağ olun, Rəşad")}
        << QStringList{"<html", "<br"} << QStringList{"hesabat.pdf"} << QList<QByteArray>{"%PDF-1.4\n%%EOF\n"};
    // Prose decoded as base64 gives bytes that are hardly ever valid text, which would show as
    // U+FFFD; its absence tells that the text was left as it stands.
    QTest::newRow("text labelled base64 that is not: shown as it stands")
        << "base64-not-base64.eml"
        << "Yanlis kodlama"
        << QStringList{u("Salam, bu mətn base64 deyil, amma belə işarələnib.\nOxucu onu olduğu kimi göstərməlidir.")}
        << QStringList{u("\uFFFD")} << QStringList{} << QList<QByteArray>{};
    QTest::newRow("base64 text without padding, then a list's footer")
        << "base64-footer.eml"
        << "Siyahidan" << QStringList{u("Salam, siyahı üzvləri!\nGörüş sabahdır.")} << QStringList{u("\uFFFD")} << QStringList{}
        << QList<QByteArray>{};
    QTest::newRow("a part header without its blank line keeps the body")
        << "part-no-blank-line.eml"
        << "Hisse bos setirsiz" << QStringList{u("Bu sətir hissənin mətnidir.\nİkinci sətir.")} << QStringList{"Content-"}
        << QStringList{} << QList<QByteArray>{};
    QTest::newRow("a stray line inside a part header is no body")
        << "part-header-stray-line.eml"
        << "Qatlanmamis setir" << QStringList{u("Hesabat əlavədədir.")} << QStringList{"JVBER", "name="}
        << QStringList{"hesabat.pdf"} << QList<QByteArray>{"%PDF-1.4\n%%EOF\n"};
    QTest::newRow("two Content-Type headers: the one the body fits")
        << "two-content-types.eml"
        << "Iki Content-Type" << QStringList{u("Düzgün mətn budur.")} << QStringList{"--iki", "Content-Type", "HTML variant"}
        << QStringList{} << QList<QByteArray>{};
    QTest::newRow("nothing after a closing boundary or a padding in the files")
        << "after-closing-boundary.eml"
        << "Sondan sonra" << QStringList{u("Fayllar əlavədədir.")} << QStringList{"Siyahi", "artiq"}
        << QStringList{"a.bin", "b.txt"} << QList<QByteArray>{"ABCD", "fayl b"};
    // The demo mailbox's two such messages.
    QTest::newRow("demo: plain and HTML newsletter")
        << "../demo/06-heftenin-xeberleri-html.eml" << u("Həftənin xəbərləri")
        << QStringList{u("Salam, Demo!\n\nBu həftə ZARVO portalında:"), "Hörmətlə,\nZARVO redaksiyası"}
        << QStringList{"<", "font-family", "pixel.gif"} << QStringList{} << QList<QByteArray>{};
    QTest::newRow("demo: Azerbaijani RFC 2231 attachment name")
        << "../demo/07-gorusun-protokolu.eml" << u("Görüşün protokolu")
        << QStringList{u("Dünənki görüşün protokolunu əlavə edirəm.")} << QStringList{}
        << QStringList{u("Çərşənbə görüşünün protokolu.pdf")}
        << QList<QByteArray>{"%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"};
}

// Reads by path only and checks the finished text by what it contains and lacks, so a row needn't
// spell out the whole text.
void MailMessageTest::readable()
{
    QFETCH(QString, file);
    QFETCH(QString, subject);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, lacks);
    QFETCH(QStringList, names);
    QFETCH(QList<QByteArray>, contents);

    MailMessage m;
    m.LoadFromFile(dataPath(file));
    QCOMPARE(m.Subject(), subject);
    const QString text = m.ReadableText();
    // A bare check would print only "false"; the failure message shows the whole text, which tells
    // at once what was made of the part.
    for (const QString& wanted : contains) {
        if (!text.contains(wanted))
            QFAIL(qPrintable(QStringLiteral("missing \"%1\" in:\n%2").arg(wanted, text)));
    }
    for (const QString& unwanted : lacks) {
        if (text.contains(unwanted))
            QFAIL(qPrintable(QStringLiteral("unexpected \"%1\" in:\n%2").arg(unwanted, text)));
    }
    QCOMPARE(attachmentNames(m), names);
    const auto attachments = partsOf(m, MessagePart::Kind::Attachment);
    // Must come before the loop below, which indexes contents by the number of attachments.
    QCOMPARE(attachments.size(), contents.size());
    // Hashes keep the log readable when contents differ: 64 hex digits and not a dump of a binary
    // file.
    const auto sha = [](const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex(); };
    for (int i = 0; i < attachments.size(); ++i)
        QCOMPARE(sha(contentOf(attachments[i]->contentPath)), sha(contents[i]));
}

// Each row is a piece of HTML and the exact text expected from it, white space included. Several
// rows rest on how the HTML standard repairs broken markup, so the result is what a browser would
// show.
void MailMessageTest::htmlToText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");

    // Paragraphs are set off by one blank line on either side, also from bare text after them,
    // while <br> gives a single line end.
    QTest::newRow("paragraphs and breaks") << "<p>a</p><p>b<br>c</p>x"
                                           << "a\n\nb\nc\n\nx";
    // The run "  \n " folds to one space and the blank before <pre> leaves no trace; inside <pre>
    // both spaces and the line end stay.
    QTest::newRow("white space collapses, pre keeps it") << "a  \n b<pre>x  y\nz</pre>"
                                                         << "a b\n\nx  y\nz";
    // Neither "x<y" nor the tags inside the string may count as markup: script content ends at
    // </script> and nowhere earlier. Merely removing tags would leave a "z" and the code in the
    // text.
    QTest::newRow("script and style with markup inside") << "a<script>if (x<y) document.write('<p>z</p>')</script>"
                                                            "<style>p{}</style>b"
                                                         << "ab";
    QTest::newRow("unclosed script hides the rest") << "a<script>b<p>c"
                                                    << "a";
    // "&amp" without ";" is one of the old references browsers still read without it.
    QTest::newRow("entities") << "&lt;&gt;&amp;&quot;&#39;&#x41;&unknown;&amp"
                              << "<>&\"'A&unknown;&";
    // Of the three ampersands only the last starts a known reference: "&amp e;" becomes "& e;",
    // and "&c" stays as typed.
    QTest::newRow("ampersands that start no entity") << "a & b &c d &amp e;"
                                                     << "a & b &c d & e;";
    // "&hellip" is known only with its semicolon, so the first one stays and the last becomes "…";
    // "&copy" is one of the old references that work without it.
    QTest::newRow("references without \";\": only the old ones")
        << "&hellip b&copy 2026 &hellip;" << QString::fromUtf8("&hellip b© 2026 …");
    QTest::newRow("every named reference") << "&hearts;&rarr;&Zcaron;&nbsp;&nbsp;x" << QString::fromUtf8("♥→Ž x");
    // 1114112 is 0x110000, one past the last Unicode character, and D800 is half of a surrogate
    // pair. Neither is a character, so each becomes one U+FFFD and the text around them is kept.
    QTest::newRow("out of range character reference") << "a&#1114112;b&#xD800;c" << QString::fromUtf8("a\uFFFDb\uFFFDc");
    // The reference inside the attribute is resolved before the address is shown, so "&amp;" must
    // not appear between the parentheses.
    QTest::newRow("link with its address") << "<a href='http://x.example/?a=1&amp;b=2'>Bax</a>!"
                                           << "Bax (http://x.example/?a=1&b=2)!";
    // When the link's words are its address, the address isn't repeated. The mail link in the next
    // row is treated likewise, with "mailto:" left out of the comparison.
    QTest::newRow("link that shows its address") << "<a href=\"http://x.example/\">http://x.example/</a>"
                                                 << "http://x.example/";
    QTest::newRow("mail link") << "<a href=\"mailto:ali@x.example\">ali@x.example</a>"
                               << "ali@x.example";
    QTest::newRow("script and page links show no address") << "<a href=\"javascript:go()\">A</a> <a href=\"#top\">B</a>"
                                                           << "A B";
    // A ">" within quotes doesn't end the tag. If it did, the rest of the attributes would leak
    // into the text and the address would be lost.
    QTest::newRow("tag quoting a \">\"") << "<a title=\"1 > 0\" href=\"h://x\">t</a>"
                                         << "t (h://x)";
    QTest::newRow("comment and doctype") << "<!DOCTYPE html><!-- <p>no</p> -->yes"
                                         << "yes";
    QTest::newRow("unclosed tag at the end") << "a<b"
                                             << "a";
    // Cells of a row are parted by one space and rows by one line end, so a layout table reads
    // like ordinary lines.
    QTest::newRow("table cells") << "<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>"
                                 << "1 2\n3";
    // A new <td> or <tr> closes the cell or row before it, so the result equals that of the
    // well-formed table; the text after the table starts a line of its own.
    QTest::newRow("unclosed cells and rows") << "<table><tr><td>1<td>2<tr><td>3</table>after"
                                             << "1 2\n3\nafter";
    // By HTML's rules content that may not stand directly in a table is moved in front of it, so
    // "b" comes before "a" although it was written later.
    QTest::newRow("paragraph inside a table goes before it") << "<table><tr><td>a</td></tr><p>b</p></table>c"
                                                             << "b\n\na\nc";
    // "<!-->" and "<!--->" are both complete, empty comments. A parser that went on looking for
    // "-->" would swallow the "b" or the "c".
    QTest::newRow("comment closed at once") << "a<!-->b<!--->c"
                                            << "abc";
    // "</br>" names no element that could be closed; HTML reads it as another <br>, which is why
    // "d" starts a new line.
    QTest::newRow("self-closing line breaks") << "a<br/>b<br />c</br>d"
                                              << "a\nb\nc\nd";
    // The first comment runs to "-->" and takes the whole table with it. The second ends at once
    // in "<!-->", so "y" is ordinary text, and the third is again just a comment.
    QTest::newRow("conditional comments") << "<!--[if mso]><table><tr><td>mso</td></tr></table><![endif]-->x"
                                             "<!--[if !mso]><!-->y<!--<![endif]-->"
                                          << "xy";
    QTest::newRow("misnested formatting") << "<b>1<i>2</b>3</i>4"
                                          << "1234";
    // An <a> left open is opened again by the parser in each later paragraph, so "b" and "c" are
    // inside the link as well. The address must still follow only the first of them.
    QTest::newRow("link carried past its paragraph shows its address once") << "<p><a href=\"h://x\">a</p>b<p>c"
                                                                            << "a (h://x)\n\nb\n\nc";
    // The alt text is trimmed and its inner run of blanks folded, so the full stop follows it
    // directly. Lists of choices, text fields, drawings and noscript add nothing.
    QTest::newRow("image alt text, hidden elements")
        << "<img alt=\" Bir  şəkil \"><select><option>no</select>"
           "<textarea>no</textarea><svg><text>no</text></svg><noscript>no</noscript>."
        << QString::fromUtf8("Bir şəkil.");
    // Items of a numbered list get the same bullet as others, and an item left open ends where the
    // next one begins.
    QTest::newRow("list items") << "<ul><li>a<li>b</ul><ol><li>c</ol>" << QString::fromUtf8("• a\n• b\n• c");
    // An old parser's form for <isindex>, which browsers no longer build.
    QTest::newRow("no prompt of the parser's own") << "a<isindex>b"
                                                   << "ab";
    // Ten below the bound the innermost text is still reached; with MaxHtmlDepth open elements it
    // is dropped and only the "a" before them stays. htmlToText() requires the cut flag to be
    // false for these rows too, so text lost to depth isn't reported as a cut.
    const QString nest = QStringLiteral("<div>");
    QTest::newRow("nested within the depth bound") << nest.repeated(MaxHtmlDepth - 10) + "deep"
                                                   << "deep";
    QTest::newRow("nested past the depth bound") << "a" + nest.repeated(MaxHtmlDepth) + "deep"
                                                 << "a";
}

void MailMessageTest::htmlToText()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    // Starts as the opposite of what is expected, so the check below fails if the function never
    // writes to it.
    bool cut = true;
    // The full name is needed: inside the class, the plain name finds this test slot and not the
    // function under test. The file name tests below do the same.
    QCOMPARE(zarvo::mail::htmlToText(html, &cut), text);
    QVERIFY(!cut);
}

// What the parser is spared: the text stops where the HTML is cut, and the cut is reported.
void MailMessageTest::htmlBounds_data()
{
    // The texts are far too long to spell out, so a row tells only how the text begins and ends
    // and whether a cut must be reported.
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("start");  // the text begins so
    QTest::addColumn<QString>("end");    // and ends so

    QString newsletter = QStringLiteral("<table>");
    for (int i = 0; i < 2000; ++i) {
        newsletter += QStringLiteral(
                          "<tr><td style=\"font-family: Arial, sans-serif; color: #333\">"
                          "<a href=\"http://x.example/%1\">item %1</a> text, text</td></tr>")
                          .arg(i);
    }
    newsletter += QStringLiteral("</table><p>end</p>");
    QTest::newRow("a big newsletter is read whole") << newsletter << false << "item 0 (http://x.example/0) text, text"
                                                    << "item 1999 (http://x.example/1999) text, text\n\nend";
    // "</p>end" lies wholly past the bound, so the text must end in x. In the row after this one
    // "<p>" and MaxHtmlBytes - 5 letters leave room for two more bytes, so the cut falls right
    // after "</".
    QTest::newRow("longer than the size bound") << "<p>" + QString(MaxHtmlBytes, QLatin1Char('x')) + "</p>end" << true << "xxxx"
                                                << "xxxx";
    // A stray "</" was the end of the text.
    QTest::newRow("cut inside a closing tag")
        << "<p>" + QString(MaxHtmlBytes - 5, QLatin1Char('x')) + "</p><p>end" << true << "xxxx"
        << "xxxx";
    // Beginning and end are both "lead": none of the 900000 letters inside the nested elements may
    // follow it, and here the loss must be reported as a cut.
    QTest::newRow("elements open thousands deep")
        << "lead " + QStringLiteral("<span>").repeated(20000) + "<b>" + QString(900000, QLatin1Char('x')) + "<p>end" << true
        << "lead"
        << "lead";
    // Each attribute has a name of its own because HTML drops a repeated one, and then the tag
    // would not really hold 60000 of them. The tag must be given up as a whole, so the "end" after
    // it is gone as well.
    QString attributes = QStringLiteral("lead<p");
    for (int i = 0; i < 60000; ++i)
        attributes += QStringLiteral(" a%1").arg(i);
    QTest::newRow("a tag of many attributes") << attributes + ">end" << true << "lead"
                                              << "lead";
}

void MailMessageTest::htmlBounds()
{
    QFETCH(QString, html);
    QFETCH(bool, cut);
    QFETCH(QString, start);
    QFETCH(QString, end);
    // Set to the wrong answer beforehand, so a flag the function leaves alone can't pass.
    bool wasCut = !cut;
    const QString text = zarvo::mail::htmlToText(html, &wasCut);
    QCOMPARE(wasCut, cut);
    // Only a hundred characters of a text that can run to hundreds of thousands go into the log.
    QVERIFY2(text.startsWith(start), qPrintable(text.left(100)));
    QVERIFY2(text.endsWith(end), qPrintable(text.right(100)));
}

// The text of an HTML part stops at the cut, and the whole part can be saved.
void MailMessageTest::htmlPastBoundsIsOfferedWhole()
{
    // Uses the kind of tag that htmlBounds_data() shows to be cut, this time inside a whole
    // message, to see what the reader is told about the rest.
    QByteArray html = "<p>lead</p><p";
    for (int i = 0; i < 60000; ++i)
        html += " a" + QByteArray::number(i);
    html += ">end";
    const QByteArray raw =
        "From: a@zarvo.example\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n"
        + html;
    MailMessage m;
    m.LoadFromBytes(raw);
    // The kept text comes first, then a blank line, then a note saying that only the beginning is
    // shown and that the full text is in the attached "message.html".
    QCOMPARE(m.ReadableText(), QString::fromUtf8("lead\n\nMətn çox uzun olduğundan burada yalnız əvvəli göstərilir. "
                                                 "Tam mətn əlavə olunmuş \"message.html\" faylındadır."));
    QCOMPARE(attachmentNames(m), QStringList{"message.html"});
    // The file must equal the HTML byte for byte, including the part after the cut; it is the only
    // way to get at that part.
    QCOMPARE(contentOf(partsOf(m, MessagePart::Kind::Attachment).first()->contentPath), html);
}

// An attachment's base64 as mail carries it: whole groups go four at a time, anything else one
// character at a time, and the content is read in pieces whose ends fall inside groups.
void MailMessageTest::base64Content_data()
{
    // Each row gives the raw body of an attachment and the bytes it must yield. The rows fall into
    // two kinds: odd layouts whose data counts in full, and foreign text that must add nothing.
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("decoded");

    QByteArray big;
    // The cast matters: the largest product, 299999 * 7919 = 2375692081, is past the range of int
    // but fits in 32 unsigned bits. The shift only makes the bytes vary.
    for (int i = 0; i < 300000; ++i)
        big.append(char((quint32(i) * 7919u) >> 3));
    QByteArray lines;
    const QByteArray all = big.toBase64();
    // 300000 bytes give 400000 characters, so there are 5263 full lines and a last one of 12;
    // mid() stops at the end by itself.
    for (qsizetype i = 0; i < all.size(); i += 76)
        lines += all.mid(i, 76) + "\r\n";

    QTest::newRow("lines of 76, across reads") << lines << big;
    QTest::newRow("one line") << QByteArray("QUJDREVGR0hJ") << QByteArray("ABCDEFGHI");
    QTest::newRow("spaces inside groups") << QByteArray("QU JD RE\r\nVG R0hJ") << QByteArray("ABCDEFGHI");
    QTest::newRow("group split by a line break") << QByteArray("QUJ\r\nDREVGR0hJ") << QByteArray("ABCDEFGHI");
    QTest::newRow("stray characters") << QByteArray("QU*JD!REVG") << QByteArray("ABCDEF");
    QTest::newRow("no final padding") << QByteArray("QUJDRA") << QByteArray("ABCD");
    // Padding ends a block but not the data: "QUI=" gives AB, the group after it ABC, and the last
    // block A.
    QTest::newRow("blocks joined after padding") << QByteArray("QUI=QUJD\r\nQQ==") << QByteArray("ABABCA");
    QTest::newRow("padding then whole groups") << QByteArray("QQ==QUJDREVG") << QByteArray("AABCDEF");
    // The footer is made largely of letters that are also base64 digits, so skipping foreign
    // characters alone would add rubbish after "ABCD".
    QTest::newRow("a list's footer after the padding")
        << QByteArray("QUJDRA==\r\n\r\n_______________\r\nSiyahi mailing list\r\nhttp://x.example/list\r\n")
        << QByteArray("ABCD");
    // Differs from the joined blocks above in what follows the padding. Once it is words, the data
    // is over, and even the well-formed group on the next line no longer counts.
    QTest::newRow("words after the padding on its line") << QByteArray("QUI= Sag olun\r\nQUJD") << QByteArray("AB");
    QTest::newRow("a signature line after the padding") << QByteArray("QUI=\r\n-- \r\nKamran") << QByteArray("AB");
    // Here no padding tells where the data ends; the line of underscores does. The "***" line in
    // the last row is just as foreign but stands before any data, so it is passed over.
    QTest::newRow("a footer after data without padding")
        << QByteArray("QUJD\r\nREVG\r\n_____\r\nSiyahi list\r\n") << QByteArray("ABCDEF");
    QTest::newRow("a footer after blocks joined after padding")
        << QByteArray("QUI=\r\nQUJD\r\n_____\r\nSiyahi\r\n") << QByteArray("ABABC");
    QTest::newRow("stray lines before the data") << QByteArray("***\r\nQUJD\r\n") << QByteArray("ABC");
}

void MailMessageTest::base64Content()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, decoded);
    // The encoded text is the second part of a multipart message, so the end of the part is found
    // by the boundary line; the CRLF before that line belongs to the boundary.
    const QByteArray raw =
        "From: a@zarvo.example\r\nSubject: b64\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=XYZ\r\n\r\n"
        "--XYZ\r\nContent-Type: text/plain\r\n\r\nsalam\r\n"
        "--XYZ\r\nContent-Type: application/octet-stream; name=f.bin\r\n"
        "Content-Disposition: attachment; filename=f.bin\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n"
        + encoded + "\r\n--XYZ--\r\n";
    MailMessage message;
    // The second argument asks for the header alone; false reads the body and its attachments too.
    message.LoadFromBytes(raw, false);
    // Only paths are kept. The files exist as long as message does, so it has to outlive the
    // comparison below.
    QStringList files;
    for (const MessagePart& part : message.Parts()) {
        if (part.kind == MessagePart::Kind::Attachment)
            files << part.contentPath;
    }
    // Guards first() below, which must not be called on an empty list.
    QCOMPARE(files.size(), 1);
    QCOMPARE(contentOf(files.first()), decoded);
}

// One message is loaded again and again, so each step also shows that a load replaces what the one
// before it left: the date and the sender have to be empty again where the new header has none.
void MailMessageTest::headerOnly()
{
    MailMessage m;
    // With true only the header counts, so no parts are made from a message that has two
    // attachments.
    m.LoadFromFile(dataPath("nested.eml"), true);
    QCOMPARE(m.From(), QStringLiteral("hesabat@zarvo.example"));
    QCOMPARE(m.Subject(), QStringLiteral("Hesabat"));
    QVERIFY(m.Date().isValid());
    QVERIFY(m.Parts().isEmpty());
    QVERIFY(m.Body().isEmpty());

    // What "TOP n 0" gives: the header and its blank line.
    const QByteArray raw = contentOf(dataPath("alternative.eml"));
    // The four extra bytes take in the CRLF of the last field and the blank line after it.
    m.LoadFromBytes(raw.left(raw.indexOf("\r\n\r\n") + 4), true);
    QCOMPARE(m.Subject(), QString::fromUtf8("Görüş vaxtı: çərşənbə"));
    QCOMPARE(m.From(), QStringLiteral("gunay@zarvo.example"));

    // No Date header: the date stays invalid.
    m.LoadFromBytes("From: a@b.example\r\nSubject: x\r\n\r\n", true);
    // A missing date and, in the next step, one that can't be read end alike: invalid, not the
    // current time.
    QVERIFY(!m.Date().isValid());
    m.LoadFromBytes("From: a@b.example\r\nDate: sometime last week\r\n\r\n", true);
    QVERIFY(!m.Date().isValid());
    // No From header: the address is empty; a group's first member counts.
    m.LoadFromBytes("Subject: x\r\n\r\n", true);
    QCOMPARE(m.From(), QString());
    m.LoadFromBytes("From: Team: ali@x.example, rauf@x.example;\r\n\r\n", true);
    QCOMPARE(m.From(), QStringLiteral("ali@x.example"));

    // No blank line after the header: the header ends before the first line that is no field.
    m.LoadFromFile(dataPath("no-blank-line.eml"), true);
    QCOMPARE(m.Subject(), QString::fromUtf8("Boş sətirsiz"));
    QCOMPARE(m.From(), QStringLiteral("nigar@zarvo.example"));
    QVERIFY(m.Date().isValid());
    QVERIFY(m.Body().isEmpty());
}

// Attachment files must go in three cases: when the message is cleared, when another is loaded,
// and when it is destroyed.
void MailMessageTest::receivedFilesGoWithTheirParts()
{
    QString path;
    {
        MailMessage m;
        m.LoadFromFile(dataPath("nested.eml"));
        // The path is copied out, since the part holding it is gone by the time the file is looked
        // for.
        path = partsOf(m, MessagePart::Kind::Attachment).first()->contentPath;
        QVERIFY(QFile::exists(path));
        m.ClearMessage();
        QVERIFY(!QFile::exists(path));
        m.LoadFromFile(dataPath("nested.eml"));
        path = partsOf(m, MessagePart::Kind::Attachment).first()->contentPath;
        // Makes sure there is a file to lose; without it, the check after the next load could pass
        // for a message that never wrote one.
        QVERIFY(QFile::exists(path));
        // Loading another message replaces the parts and their files.
        m.LoadFromFile(dataPath("plain.eml"));
        QVERIFY(!QFile::exists(path));
        m.LoadFromFile(dataPath("nested.eml"));
        path = partsOf(m, MessagePart::Kind::Attachment).first()->contentPath;
    }
    // The block has ended, so this looks at the destructor. That is why path is declared outside
    // of it.
    QVERIFY(!QFile::exists(path));
}

void MailMessageTest::plainFileName_data()
{
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "report.pdf"
                           << "report.pdf";
    QTest::newRow("traversal") << "../../x"
                               << "x";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "passwd";
    // A backslash separates folders here on any platform, so a name made on Windows loses its path
    // on Linux too.
    QTest::newRow("backslashes") << "C:\\Users\\a\\b.doc"
                                 << "b.doc";
    // Names that are only dots, only blanks, or empty after the last slash leave nothing to use
    // and become "attachment".
    QTest::newRow("dot dot") << ".."
                             << "attachment";
    QTest::newRow("trailing slash") << "dir/"
                                    << "attachment";
    QTest::newRow("empty") << ""
                           << "attachment";
    QTest::newRow("blank") << "   "
                           << "attachment";
    // Line ends, tab and the DEL character are dropped, not replaced, so the letters around them
    // close up.
    QTest::newRow("control chars") << QString::fromUtf8("a\nb\r\tc\x7f.txt") << "abc.txt";
    QTest::newRow("azerbaijani") << QString::fromUtf8("Şəkil ğöl.jpg") << QString::fromUtf8("Şəkil ğöl.jpg");
    // The limit is 200 bytes and the extension is kept whole: five bytes go to ".jpeg" and 195 are
    // left for the rest.
    QTest::newRow("long keeps extension") << QString(300, 'a') + ".jpeg" << QString(200 - 5, 'a') + ".jpeg";
    // The limit counts UTF-8 bytes, not characters. The letter takes two, so 150 of them are 300
    // bytes and 100 remain; the cut must not split a letter.
    QTest::newRow("long multibyte") << QString(150, QChar(0x0259)) << QString(100, QChar(0x0259));
}

void MailMessageTest::plainFileName()
{
    QFETCH(QString, suggested);
    QFETCH(QString, expected);
    QCOMPARE(zarvo::mail::plainFileName(suggested), expected);
}

// What a save dialog proposes: a safe form of the same name.
void MailMessageTest::safeSaveName_data()
{
    // Names here go through a stricter rule than plainFileName(): it also removes characters that
    // give a name a special meaning at its beginning or end.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("ordinary") << "hesabat.pdf"
                              << "hesabat.pdf";
    // A leading dot hides a file on Unix and marks many configuration files, so it goes. Dots and
    // blanks in front are removed together, however they are mixed.
    QTest::newRow("a file a shell runs") << ".bash_aliases"
                                         << "bash_aliases";
    QTest::newRow("dots and blanks first") << " . .profile"
                                           << "profile";
    QTest::newRow("an option") << "-rf"
                               << "rf";
    QTest::newRow("a home folder") << "~root"
                                   << "root";
    // Windows drops dots and blanks at the end of a name by itself, so leaving them would give a
    // file whose name differs from the one proposed.
    QTest::newRow("dots and blanks at the end") << "file.txt. . ."
                                                << "file.txt";
    // CON, AUX and COM1 name devices on Windows in any letter case and even with an extension, so
    // an underscore goes in front.
    QTest::newRow("device") << "CON"
                            << "_CON";
    QTest::newRow("device with an extension") << "aux.txt"
                                              << "_aux.txt";
    QTest::newRow("numbered device") << "Com1.log"
                                     << "_Com1.log";
    // Only the whole part before the dot counts as a device name; one that merely begins with
    // "con" is left alone.
    QTest::newRow("not a device") << "console.txt"
                                  << "console.txt";
    QTest::newRow("nothing left") << "..."
                                  << "attachment";
    QTest::newRow("folders still go") << "../../.ssh/authorized_keys"
                                      << "authorized_keys";
    QTest::newRow("Azerbaijani") << ".şəkil.png"
                                 << "şəkil.png";
}

void MailMessageTest::safeSaveName()
{
    QFETCH(QString, name);
    QFETCH(QString, proposed);
    QCOMPARE(zarvo::mail::safeSaveName(name), proposed);
}

// Each row is a line as typed into an address field, with the addresses and the names that must
// come of it, index by index; an address without a name has an empty one.
void MailMessageTest::setRecipients_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("blank") << "   " << QStringList{} << QStringList{};
    QTest::newRow("single") << "a@zarvo.example" << QStringList{"a@zarvo.example"} << QStringList{""};
    QTest::newRow("comma and semicolon") << "a@x.example, b@x.example;c@x.example"
                                         << QStringList{"a@x.example", "b@x.example", "c@x.example"} << QStringList{"", "", ""};
    // An empty field joined to a full one leaves a separator at the end, which must not make an
    // empty recipient.
    QTest::newRow("compose join, empty cc") << "a@x.example , " << QStringList{"a@x.example"} << QStringList{""};
    QTest::newRow("empty pieces") << ",, ;a@x.example;;" << QStringList{"a@x.example"} << QStringList{""};
    QTest::newRow("display name") << "Əli Məmmədov <ali@x.example>" << QStringList{"ali@x.example"}
                                  << QStringList{QString::fromUtf8("Əli Məmmədov")};
    // Within quotes a comma or a semicolon is part of the name, so this line holds two recipients
    // and not four pieces.
    QTest::newRow("quoted name with separators")
        << "\"Aliyev, Kamran; Dr\" <k@x.example>, b@x.example" << QStringList{"k@x.example", "b@x.example"}
        << QStringList{"Aliyev, Kamran; Dr", ""};
    QTest::newRow("escaped quote") << "\"Say \\\"hi\\\"\" <s@x.example>" << QStringList{"s@x.example"}
                                   << QStringList{"Say \"hi\""};
    // An address may be followed by its name in parentheses; the comma inside them separates
    // nothing.
    QTest::newRow("comment with comma") << "k@x.example (Kamran, boss), b@x.example" << QStringList{"k@x.example", "b@x.example"}
                                        << QStringList{"Kamran, boss", ""};
    // A group gives its members and its own name is dropped; the semicolon that ends it must not
    // leave an empty piece behind.
    QTest::newRow("group") << "Dostlar: a@x.example, B <b@x.example>;" << QStringList{"a@x.example", "b@x.example"}
                           << QStringList{"", "B"};
    QTest::newRow("empty group") << "undisclosed-recipients:;" << QStringList{} << QStringList{};
    // Without the quotes the colon would open a group, and "Re" would be lost as the group's name.
    QTest::newRow("colon in quoted name") << "\"Re: x\" <r@x.example>" << QStringList{"r@x.example"} << QStringList{"Re: x"};
    // The last word is taken as the address when it looks like one, and what stands before it as
    // the name, quoted or not.
    QTest::newRow("name before an address without brackets")
        << "Big Bug bb@bug.example, \"Leyla Q\" l@x.example" << QStringList{"bb@bug.example", "l@x.example"}
        << QStringList{"Big Bug", "Leyla Q"};
    // With two addresses and no separator there is no telling which one is meant, so the piece is
    // kept as it was typed and neither is taken for a name.
    QTest::newRow("two bare addresses stay one piece")
        << "a@x.example b@x.example" << QStringList{"a@x.example b@x.example"} << QStringList{""};
}

void MailMessageTest::setRecipients()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, names);
    MailMessage m;
    // A first recipient is set so that the second call has something to replace. If it added to
    // the list, even the blank row would fail.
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

// Fills each field first, for a check of an empty message proves nothing if it was empty from the
// start.
void MailMessageTest::clearMessage()
{
    QTemporaryDir dir;
    MailMessage m;
    m.SetFrom("me@x.example");
    m.SetRecipients("a@x.example");
    m.CCList() << Address{"", "c@x.example"};
    m.BccList() << Address{"", "b@x.example"};
    m.SetSubject("s");
    m.SetBody({"line"});
    m.SetDate(QDateTime::currentDateTime());
    m.AddAttachmentFile(writeFile(dir, "f.txt", "x"));
    // The bytes aren't needed; writing settles the encoding to Mime, which gives ClearMessage()
    // something to set back to Automatic.
    encode(m);
    QCOMPARE(m.ContentEncoding(), MailMessage::Encoding::Mime);
    m.ClearMessage();
    QVERIFY(m.From().isEmpty());
    QVERIFY(m.Recipients().isEmpty() && m.CCList().isEmpty() && m.BccList().isEmpty());
    QVERIFY(m.Subject().isEmpty() && m.Body().isEmpty() && !m.Date().isValid() && m.Parts().isEmpty());
    QCOMPARE(m.ContentEncoding(), MailMessage::Encoding::Automatic);
}

void MailMessageTest::saveAttachment()
{
    QTemporaryDir dir;
    MailMessage m;
    m.LoadFromFile(dataPath("nested.eml"));
    // The PDF comes after the picture in this message, hence last().
    const MessagePart* pdf = partsOf(m, MessagePart::Kind::Attachment).last();
    const QString target = dir.filePath("saved.pdf");
    m.SaveAttachment(*pdf, target);
    QCOMPARE(contentOf(target), contentOf(dataPath("nested-hesabat.pdf")));

    // An outgoing attachment copies its source file.
    MailMessage out;
    // The attachment refers to a file on disk and was never received, so saving has to read from
    // that source and not from a file owned by the part.
    out.AddAttachmentFile(writeFile(dir, "source.bin", QByteArray(300000, '\x01')));
    out.SaveAttachment(out.Parts().first(), dir.filePath("copy.bin"));
    QCOMPARE(contentOf(dir.filePath("copy.bin")), QByteArray(300000, '\x01'));
}

// An existing file must make the save fail, not be replaced. The test for killed saves depends on
// this when it removes the target between rounds.
void MailMessageTest::saveAttachmentNeverOverwrites()
{
    QTemporaryDir dir;
    MailMessage m;
    m.LoadFromFile(dataPath("nested.eml"));
    const QString existing = writeFile(dir, "hesabat.pdf", "keep me");
    try {
        m.SaveAttachment(*partsOf(m, MessagePart::Kind::Attachment).last(), existing);
        QFAIL("saving onto an existing file succeeded");
    } catch (const MailError& e) {
        QCOMPARE(e.text(), QStringLiteral("Error saving attachment."));
    }
    // An error alone isn't enough: the file must not have been emptied before the failure was
    // noticed.
    QCOMPARE(contentOf(existing), QByteArray("keep me"));
}

// Takes four ways to fail: no source, no target folder, and, where the system has file size
// limits, a write that stops half way, which must leave nothing under the chosen name.
void MailMessageTest::saveAttachmentFailureLeavesNoFile()
{
    QTemporaryDir dir;
    MailMessage m;
    // Adding must accept a path that doesn't exist; the error is due only when the file is read.
    m.AddAttachmentFile(dir.filePath("gone.bin"));  // the source does not exist
    QVERIFY_THROWS_EXCEPTION(MailError, m.SaveAttachment(m.Parts().first(), dir.filePath("out.bin")));
    QVERIFY(!QFile::exists(dir.filePath("out.bin")));
    m.ClearMessage();
    m.AddAttachmentFile(writeFile(dir, "ok.bin", "data"));
    QVERIFY_THROWS_EXCEPTION(MailError, m.SaveAttachment(m.Parts().first(), dir.filePath("no/such/folder/out.bin")));

#ifndef _WIN32
    // A write that fails half way (the disk is full) removes the partial file. (Windows has no
    // file size limit to make one fail.)
    MailMessage big;
    // Has to be written before the limit is lowered, because the limit holds for the whole process
    // and would stop this file as well.
    big.AddAttachmentFile(writeFile(dir, "big.bin", QByteArray(1 << 20, 'b')));
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default, going past the limit sends SIGXFSZ, which kills the process. Ignored, it lets
    // the write return an error, just as a full disk does.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    // Copying the old limits keeps the hard one. Only the soft limit is lowered, so the process
    // may raise it again without special rights.
    rlimit small = old;
    // 64 KiB against a source of 1 MiB: the save gets well under way before it fails.
    small.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept in a flag and checked after the limit and the signal handler are
    // restored. A failing QVERIFY returns at once and would leave both changed for the tests that
    // follow.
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
#endif
}

// A save killed at any moment leaves the chosen name free (never a cut file under it), so the
// next save of the same name goes through; at most a hidden temporary file stays beside it.
void MailMessageTest::saveAttachmentKilledLeavesNoFile()
{
#ifdef _WIN32
    QSKIP("a killed child process is made with fork(), which Windows has not");
#else
    QTemporaryDir dir;
    // 64 MiB take long enough to copy that a kill after a few milliseconds can fall in the middle.
    const QString source = writeFile(dir, "big.bin", QByteArray(64 << 20, 'k'));
    const QString target = dir.filePath("saved.bin");
    // The delays spread the kill from the very start of the save to late in it or after its end.
    // Any of these outcomes is allowed, so the test doesn't depend on the speed of the machine.
    for (int delayMs : {0, 5, 20, 60}) {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            MailMessage m;
            m.AddAttachmentFile(source);
            // The child leaves by _exit() on both paths. Returning would run on through the tests
            // a second time, and the child's copy of dir would delete the folder the parent still
            // uses.
            try {
                m.SaveAttachment(m.Parts().first(), target);
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        QTest::qSleep(delayMs);
        // The child may have finished already. It hasn't been waited for yet, so its process id
        // can't belong to another process.
        kill(child, SIGKILL);
        int status = 0;
        // Waiting comes before looking at the target: until the child is gone, the file could
        // still appear after the check.
        waitpid(child, &status, 0);
        // Either the whole file or none under the chosen name.
        if (QFile::exists(target)) {
            QCOMPARE(QFileInfo(target).size(), qint64(64 << 20));
            // Frees the name for the next round, since saving never replaces a file.
            QVERIFY(QFile::remove(target));
        }
    }
    // After the killed attempts an ordinary save under the same name must still work, whatever
    // they left beside it.
    MailMessage m;
    m.AddAttachmentFile(source);
    m.SaveAttachment(m.Parts().first(), target);
    QCOMPARE(QFileInfo(target).size(), qint64(64 << 20));
#endif
}

// Sends a message with names, copies, an awkward body and three files through the writer and back
// through the reader, then compares both ends.
void MailMessageTest::roundTripMime()
{
    QTemporaryDir dir;
    QByteArray binary;
    // 7 and 256 have no common factor, so the values run through all 256 bytes, NUL, CR and LF
    // among them.
    for (int i = 0; i < 70000; ++i)
        binary += char(i * 7 % 256);
    MailMessage m;
    m.SetFrom("user@zarvo.example");
    m.SetRecipients(QString::fromUtf8("Əli <ali@zarvo.example>, rauf@zarvo.example"));
    m.CCList() << Address{"", "nigar@zarvo.example"};
    m.BccList() << Address{"", "secret@zarvo.example"};
    m.SetSubject(QString::fromUtf8("Fayl: şəkil və hesabat"));
    // A line that begins with a dot and an empty last line are easily lost on the way; both must
    // come back.
    m.SetBody({QString::fromUtf8("Size user@zarvo.example terefinden fayl gonderilib."), ".dot line", ""});
    m.AddAttachmentFile(writeFile(dir, "data.bin", binary));
    m.AddAttachmentFile(writeFile(dir, QString::fromUtf8("şəkil ğ.txt"), "text\r\n.\r\nmore"));
    m.AddAttachmentFile(writeFile(dir, "empty.dat", ""));

    // Whole seconds only, because a Date header can't carry more and the comparison below is
    // exact.
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
    const QByteArray raw = encode(m, when);
    const QByteArray header = headerOf(raw);
    QVERIFY2(header.contains("\r\nFrom: user@zarvo.example\r\n"), header);
    QVERIFY(header.contains("\r\nCc: nigar@zarvo.example\r\n"));
    // Looked for in the whole output, not only in the header: blind copies must not be named
    // anywhere in what the others receive.
    QVERIFY(!raw.contains("secret@zarvo.example"));
    QVERIFY(header.contains("Content-Type: multipart/mixed"));
    QVERIFY(header.contains("MIME-Version: 1.0"));
    QVERIFY(header.contains("Message-Id: <"));
    QVERIFY(!header.contains(QString::fromUtf8("şəkil").toUtf8()));  // RFC 2047, never raw 8-bit
    QVERIFY(raw.contains("application/octet-stream"));
    // Equal counts mean that no LF stands without its CR.
    QVERIFY(!raw.contains("\n\n") && raw.count('\n') == raw.count("\r\n"));
    // SMTP limits a text line to 1000 bytes, CRLF included; header lines, text and encoded files
    // are all measured here.
    for (const QByteArray& line : raw.split('\n'))
        QVERIFY(line.size() <= 1000);

    MailMessage back;
    back.LoadFromBytes(raw);
    QCOMPARE(back.From(), m.From());
    QCOMPARE(back.Subject(), m.Subject());
    QCOMPARE(back.Date(), when);
    QCOMPARE(back.Recipients(), m.Recipients());
    QCOMPARE(back.CCList(), m.CCList());
    // The same text that was set as the body comes back as a text part, because the message is now
    // a multipart one.
    QVERIFY(back.Body().isEmpty());
    const auto texts = partsOf(back, MessagePart::Kind::Text);
    QCOMPARE(texts.size(), 1);
    QCOMPARE(texts.first()->lines, m.Body());
    // The inner parentheses are needed: the preprocessor doesn't see braces as grouping and would
    // split the macro's arguments at these commas.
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

// Follows a message whose encoding was settled as plain before it had any files: these must then
// go as uuencoded blocks in the text and not turn it into MIME.
void MailMessageTest::roundTripPlainWithUuencode()
{
    QTemporaryDir dir;
    QByteArray binary;
    // Runs downwards through all byte values, so the uuencoded lines hold each of them several
    // times.
    for (int i = 0; i < 5000; ++i)
        binary += char(255 - i % 256);
    MailMessage m;
    m.SetFrom("user@zarvo.example");
    m.SetRecipients("friend@zarvo.example");
    m.SetSubject("FAYL");
    m.SetBody({QString::fromUtf8("Salam, fayl göndərirəm."), "."});
    // Without attachments the first send chooses Plain, and that choice outlives the attachments
    // added below.
    encode(m);  // the first send settles plain text
    QCOMPARE(m.ContentEncoding(), MailMessage::Encoding::Plain);
    m.AddAttachmentFile(writeFile(dir, "one.bin", binary));
    m.AddAttachmentFile(writeFile(dir, QString::fromUtf8("iki ş.txt"), "short"));
    const QByteArray raw = encode(m);
    QVERIFY(!headerOf(raw).contains("multipart"));
    // The body holds non-ASCII letters that are sent as they are in UTF-8, so the header has to
    // declare 8bit.
    QVERIFY(headerOf(raw).contains("Content-Transfer-Encoding: 8bit"));
    // With the CRLF in front this matches only at the start of a line, which is where a reader
    // looks for a block.
    QVERIFY(raw.contains("\r\nbegin 644 one.bin\r\n"));
    QVERIFY(raw.contains("\r\nend\r\n"));

    MailMessage back;
    back.LoadFromBytes(raw);
    // The body must come back unchanged, the line of a single dot included, with nothing left of
    // the two blocks.
    QCOMPARE(back.Body(), m.Body());
    QCOMPARE(attachmentNames(back), (QStringList{"one.bin", QString::fromUtf8("iki ş.txt")}));
    const auto files = partsOf(back, MessagePart::Kind::Attachment);
    QCOMPARE(contentOf(files[0]->contentPath), binary);
    QCOMPARE(contentOf(files[1]->contentPath), QByteArray("short"));
}

void MailMessageTest::plainBodyOnly()
{
    MailMessage m;
    m.SetFrom("user@zarvo.example");
    m.SetRecipients("xeber@zarvo.example");
    m.SetSubject(QString::fromUtf8("Başlıq : Müxtəlif"));
    // The letter takes two bytes in UTF-8, so this line is 2400 bytes long and can't be sent as it
    // is. The writer has to break it, and the reader must join it into one line again.
    const QString longLine = QString::fromUtf8("ə").repeated(1200);
    m.SetBody({QString::fromUtf8("Xəbər mətni"), "", longLine, "end"});
    const QByteArray raw = encode(m);
    QVERIFY(headerOf(raw).contains("Content-Type: text/plain; charset=utf-8"));
    // An empty list must leave the field out and not write one without a value.
    QVERIFY(!headerOf(raw).contains("\r\nCc:"));
    for (const QByteArray& line : raw.split('\n'))
        QVERIFY(line.size() <= 1000);
    MailMessage back;
    back.LoadFromBytes(raw);
    QCOMPARE(back.Subject(), m.Subject());
    QCOMPARE(back.Body(), m.Body());
    // A message that is only text has no parts when read; its lines are in Body(), unlike in
    // roundTripMime().
    QVERIFY(back.Parts().isEmpty());
    QVERIFY(back.Date().isValid());
}

// Texts that fit a smaller charset (iso-8859-2 holds "görüş", iso-8859-1 "Müller") still go as
// UTF-8: encoded words and RFC 2231 parameters alike.
void MailMessageTest::headerWordsInUtf8_data()
{
    QTest::addColumn<QString>("field");  // subject, to, file
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");  // lower-cased, as it must appear in the header

    // The form of RFC 2231: charset, an empty language between two apostrophes, then the name with
    // its UTF-8 bytes in hex. ö is C3 B6, ü is C3 BC and ş is C5 9F.
    QTest::newRow("file name, latin-2 letters")
        << "file" << QString::fromUtf8("görüş-qeydi.txt") << QByteArray("filename*=utf-8''g%c3%b6r%c3%bc%c5%9f-qeydi.txt");
    QTest::newRow("file name, latin-1 letters")
        << "file" << QString::fromUtf8("Müller.pdf") << QByteArray("filename*=utf-8''m%c3%bcller.pdf");
    // Only the beginning of the encoded word is asked for, because the choice between its two
    // encodings, B and Q, is left open.
    QTest::newRow("subject, latin-2 letters") << "subject" << QString::fromUtf8("Görüş qeydi") << QByteArray("=?utf-8?");
    QTest::newRow("subject, latin-1 letters") << "subject" << QString::fromUtf8("Café") << QByteArray("=?utf-8?");
    QTest::newRow("recipient's name") << "to" << QString::fromUtf8("Görüş Müdürü") << QByteArray("=?utf-8?");
}

void MailMessageTest::headerWordsInUtf8()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    QTemporaryDir dir;
    MailMessage m;
    m.SetFrom("user@zarvo.example");
    m.SetRecipients("rauf@zarvo.example");
    m.SetSubject("Salam");
    m.SetBody({"text"});
    if (field == QLatin1String("subject"))
        m.SetSubject(text);
    else if (field == QLatin1String("to"))
        m.Recipients() = {Address{text, "mudur@zarvo.example"}};
    else
        m.AddAttachmentFile(writeFile(dir, text, "qeyd"));
    const QByteArray raw = encode(m);
    // Cut at the last blank line, since a file name stands in the header of its part and
    // headerOf() would stop at the message's own. Lower case makes the spelling of the charset and
    // of hex digits irrelevant.
    const QByteArray headers = raw.left(raw.lastIndexOf("\r\n\r\n")).toLower();
    QVERIFY2(headers.contains(encoded), headers.constData());
    QVERIFY2(!headers.contains("iso-8859"), headers.constData());

    // Encoded in the right charset is not enough; the text must also come back the same.
    MailMessage back;
    back.LoadFromBytes(raw);
    if (field == QLatin1String("subject"))
        QCOMPARE(back.Subject(), text);
    else if (field == QLatin1String("to"))
        QCOMPARE(back.Recipients().value(0).name, text);
    else
        QCOMPARE(attachmentNames(back), QStringList{text});
}

void MailMessageTest::encodingSettledAtFirstSend()
{
    QTemporaryDir dir;
    MailMessage m;
    m.SetFrom("u@zarvo.example");
    m.SetRecipients("c@zarvo.example");
    m.SetBody({"Size u@zarvo.example terefinden fayl gonderilib."});
    m.AddAttachmentFile(writeFile(dir, "a.txt", "A"));
    // A body and a file make the first send choose Mime, and the body becomes a part of its own.
    encode(m);
    QCOMPARE(m.ContentEncoding(), MailMessage::Encoding::Mime);
    // A second send keeps MIME; the body now goes out before the first boundary only.
    m.AddAttachmentFile(writeFile(dir, "b.txt", "B"));
    const QByteArray raw = encode(m);
    // The text and two files. A second send must not turn the body into a text part once more.
    QCOMPARE(m.Parts().size(), 3);
    MailMessage back;
    back.LoadFromBytes(raw);
    QCOMPARE(attachmentNames(back), (QStringList{"a.txt", "b.txt"}));
    QCOMPARE(partsOf(back, MessagePart::Kind::Text).size(), 1);
    // The search starts at the blank line after the header, so this finds the first boundary line
    // of the content. What lies between them is the preamble, which MIME readers skip.
    const qsizetype firstBoundary = raw.indexOf("\r\n--", raw.indexOf("\r\n\r\n"));
    QVERIFY(raw.left(firstBoundary).contains("terefinden fayl gonderilib."));
}

void MailMessageTest::unsafeHeaderValuesRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    // A line end in a value would start a header field of its own, here one that adds a recipient.
    QTest::newRow("from CR LF") << "from"
                                << "a@x.example\r\nBcc: victim@x.example";
    // In SMTP the address stands between angle brackets; a ">" inside it would close them early
    // and turn the rest into a parameter of the command.
    QTest::newRow("from angle") << "from"
                                << "a@x.example> SIZE=1";
    QTest::newRow("to LF") << "to"
                           << "a@x.example\nb";
    // The NUL is added as a character, because inside the literal it would end the string.
    QTest::newRow("to NUL") << "to" << QString("a@x.example") + QChar(0);
    QTest::newRow("to angle") << "to"
                              << "a@x.example> NOTIFY=NEVER";
    QTest::newRow("cc CR") << "cc"
                           << "c@x.example\r";
    QTest::newRow("bcc LF") << "bcc"
                            << "c@x.example\n";
    QTest::newRow("name LF") << "name"
                             << "Evil\nBcc: x@y";
    QTest::newRow("subject LF") << "subject"
                                << "Hi\nBcc: victim@x.example";
    QTest::newRow("subject CR") << "subject"
                                << "Hi\r";
}

void MailMessageTest::unsafeHeaderValuesRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    MailMessage m;
    // A valid sender and recipient come first, so the only reason to refuse the message is the
    // value under test.
    m.SetFrom("u@x.example");
    m.SetRecipients("r@x.example");
    if (field == "from")
        m.SetFrom(value);
    else if (field == "to")
        m.Recipients() << Address{"", value};
    else if (field == "cc")
        m.CCList() << Address{"", value};
    else if (field == "bcc")
        m.BccList() << Address{"", value};
    else if (field == "name")
        m.Recipients() << Address{value, "n@x.example"};
    else
        m.SetSubject(value);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(MailError, m.WriteTo(out));
    // The refusal must come before the first byte, as a message broken off half way can't be
    // called back from a server.
    QVERIFY(out.data().isEmpty());
}

void MailMessageTest::missingAttachmentRefusedBeforeOutput()
{
    QTemporaryDir dir;
    MailMessage m;
    m.SetFrom("u@x.example");
    m.SetRecipients("r@x.example");
    // Accepted here, for the file may be moved between attaching and sending; it is for WriteTo()
    // to notice.
    m.AddAttachmentFile(dir.filePath("moved-away.bin"));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        m.WriteTo(out);
        QFAIL("a missing attachment was sent");
    } catch (const MailError& e) {
        // The error has to name the file, since a message can have several attachments.
        QVERIFY2(e.text().contains("moved-away.bin"), qPrintable(e.text()));
    }
    QVERIFY(out.data().isEmpty());
}

// Writes and reads 12 MiB and checks on the way that the writer hands the message out in small
// pieces.
void MailMessageTest::largeAttachmentStreams()
{
    QTemporaryDir dir;
    QByteArray block(1 << 20, '\0');
    // i * 31 alone would repeat every 256 bytes; the i / 997 shifts the pattern, so swapped pieces
    // within a block change the hash.
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 31 + i / 997) % 256);
    const QString source = dir.filePath("big.bin");
    // The hash is computed while the source is written, so the test never holds the 12 MiB in
    // memory.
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
    m.SetFrom("u@x.example");
    m.SetRecipients("r@x.example");
    m.SetBody({"big"});
    m.AddAttachmentFile(source);
    const QString wire = dir.filePath("wire.eml");
    {
        // The writer is used directly and not through encode(), which would gather the whole
        // message in one array.
        MessageWriter writer(m);
        QFile f(wire);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (QByteArray chunk = writer.next(); !chunk.isEmpty(); chunk = writer.next()) {
            // No chunk may grow with the size of the file. The factor of two leaves room for
            // encoded data being longer than what was read.
            QVERIFY2(chunk.size() <= 2 * MessageWriter::ChunkSize, QByteArray::number(chunk.size()));
            f.write(chunk);
        }
    }
    MailMessage back;
    back.LoadFromFile(wire);
    const auto files = partsOf(back, MessagePart::Kind::Attachment);
    QCOMPARE(files.size(), 1);
    QFile got(files.first()->contentPath);
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCryptographicHash gotHash(QCryptographicHash::Sha256);
    // Given a device, addData() reads it to the end by itself.
    QVERIFY(gotHash.addData(&got));
    QCOMPARE(gotHash.result(), sourceHash.result());
}

void MailMessageTest::hostileNestingAndPartCount()
{
    // Deep nesting: parts beyond the depth bound are dropped, nothing crashes.
    QByteArray deep =
        "From: a@x.example\r\nSubject: deep\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n";
    // Each level is a multipart that holds the next, with boundaries b0, b1 and so on, and the
    // only text is in the innermost. No level is ever closed.
    const int levels = 3000;
    for (int i = 0; i < levels; ++i)
        deep += "--b" + QByteArray::number(i) + "\r\nContent-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i + 1)
                + "\"\r\n\r\n";
    deep += "--b" + QByteArray::number(levels) + "\r\nContent-Type: text/plain\r\n\r\ndeepest\r\n";
    MailMessage m;
    m.LoadFromBytes(deep);
    QCOMPARE(m.Subject(), QStringLiteral("deep"));
    // The text lies far below the depth that is opened, so there is nothing to show, but the
    // header is read as usual.
    QVERIFY(m.Parts().isEmpty());

    // Many tiny parts: bounded.
    QByteArray many =
        "From: a@x.example\r\nSubject: many\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    // Each part has an empty header and one letter, nine bytes with its boundary line, so the cost
    // lies in their number and not in their size.
    for (int i = 0; i < 200000; ++i)
        many += "--b\r\n\r\nx\r\n";
    many += "--b--\r\n";
    QTemporaryDir dir;
    const QString path = writeFile(dir, "many.eml", many);
    m.LoadFromFile(path);
    QCOMPARE(m.Subject(), QStringLiteral("many"));
    // The last entry is not from the message: it is a text part that tells the reader how many are
    // missing.
    QCOMPARE(m.Parts().size(), MaxMimeParts + 1);  // and the note of what was left out
    // The parse stopped at the bound of boundary lines: the count is a lower bound.
    QCOMPARE(m.Parts().last().lines,
             QStringList{QStringLiteral("Bu məktubun daha ən azı %1 hissəsi göstərilmir: bir məktubdan ən çox 1000 hissə açılır.")
                             .arg(MaxBoundaryLines - MaxMimeParts)});
}

// A header line of more NULs than the bound is left out from there; the header still ends at its
// blank line (or at the first line no header holds) and the body is kept.
void MailMessageTest::headerNulsPastTheBound_data()
{
    // In the second row the bytes 01 and 02 can't stand in a field name, so that line begins the
    // body although no blank line came before it.
    QTest::addColumn<QByteArray>("end");  // what follows the line of NULs
    QTest::newRow("blank line") << QByteArray("\r\n\r\nBody text\r\n");
    QTest::newRow("no blank line") << QByteArray("\r\n\x01\x02 Body text\r\n");
}

void MailMessageTest::headerNulsPastTheBound()
{
    QFETCH(QByteArray, end);
    // The NULs are added as an array of known length; inside a literal the first one would end it.
    // From and Subject stand before the long line and must not be touched by the cut.
    const QByteArray raw = "From: a@x.example\r\nSubject: nul\r\nX-Junk: ab" + QByteArray(MaxHeaderNuls + 10, '\0') + "cd" + end;
    MailMessage header;
    header.LoadFromBytes(raw, true);
    MailMessage m;
    m.LoadFromBytes(raw);
    QCOMPARE(m.From(), QStringLiteral("a@x.example"));
    QCOMPARE(m.Subject(), QStringLiteral("nul"));
    // Reading only the header has to apply the same bound as reading the message, or a list would
    // show another sender than the opened mail.
    QCOMPARE(header.From(), m.From());
    QCOMPARE(header.Subject(), m.Subject());
    // Looks for the words and not for an exact body, because in one row control bytes stand in
    // front of them.
    QVERIFY2(m.Body().join('\n').contains(QStringLiteral("Body text")), qPrintable(m.Body().join('\n')));
}

// A text longer than the memo holds is kept whole as a file, and the memo names that file.
void MailMessageTest::longTextsNameTheirFile_data()
{
    // The long text is put between header and trailer, so the same lines serve as a whole message
    // and as one part of a multipart.
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("trailer");
    QTest::addColumn<QString>("start");  // the memo begins so
    QTest::addColumn<QString>("note");   // and ends so

    // Says that the text is too long, that only its beginning is shown here, and that the full
    // text is in the attached "message.txt".
    const QString note = QString::fromUtf8(
        "Mətn çox uzun olduğundan burada yalnız əvvəli göstərilir. Tam mətn əlavə olunmuş \"message.txt\" "
        "faylındadır.");
    QTest::newRow("plain message") << QByteArray("Content-Type: text/plain; charset=utf-8\r\n\r\n") << QByteArray() << "line 0"
                                   << note;
    // A part that is too long isn't shown at all: its note says so, and the empty start accepts
    // whatever comes before it.
    QTest::newRow("text part")
        << QByteArray("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n")
        << QByteArray("\r\n--b--\r\n") << QString()
        << QString::fromUtf8("Mətn çox uzun olduğundan burada göstərilmir: o, əlavə olunmuş \"message.txt\" faylındadır.");
}

void MailMessageTest::longTextsNameTheirFile()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, trailer);
    QFETCH(QString, start);
    QFETCH(QString, note);
    QByteArray text;
    // Stops at the first line that passes the bound, so the text is too long by less than one
    // line.
    for (int i = 0; text.size() <= MaxTextPartBytes; ++i)
        text += "line " + QByteArray::number(i) + " of a very long text\r\n";
    MailMessage m;
    m.LoadFromBytes("From: a@zarvo.example\r\nSubject: long\r\nMIME-Version: 1.0\r\n" + header + text + trailer);
    const QString memo = m.ReadableText();
    QVERIFY2(memo.startsWith(start), qPrintable(memo.left(100)));
    QVERIFY2(memo.endsWith(note), qPrintable(memo.right(200)));
    const auto files = partsOf(m, MessagePart::Kind::Attachment);
    QCOMPARE(files.size(), 1);
    // The file must hold the text to the last byte. In the multipart row the CRLF that begins the
    // trailer belongs to the boundary and doesn't count.
    QCOMPARE(QFileInfo(files.first()->contentPath).size(), text.size());
}

// A message of more files than the bound says how many it does not show.
void MailMessageTest::partsPastTheBoundAreCounted()
{
    // Builds a message of one text and the given number of small files, numbered from f0.bin, so
    // the last name tells where the reader stopped.
    const auto withFiles = [](int files) {
        QByteArray raw =
            "From: a@x.example\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
            "--b\r\nContent-Type: text/plain\r\n\r\nFayllar.\r\n";
        for (int i = 0; i < files; ++i) {
            raw += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"f"
                   + QByteArray::number(i) + ".bin\"\r\n\r\nx\r\n";
        }
        return raw + "--b--\r\n";
    };
    MailMessage m;
    m.LoadFromBytes(withFiles(2000));
    // 2000 files and the text are 2001 parts. 1000 are opened, the text and f0 to f998, so the
    // note must speak of 1001 others.
    QCOMPARE(attachmentNames(m).size(), MaxMimeParts - 1);
    QCOMPARE(attachmentNames(m).last(), QStringLiteral("f998.bin"));
    QCOMPARE(m.ReadableText(), QString::fromUtf8("Fayllar.\n\nBu məktubun daha 1001 hissəsi göstərilmir: bir məktubdan ən "
                                                 "çox 1000 hissə açılır."));

    // Up to the bound, no note.
    m.LoadFromBytes(withFiles(MaxMimeParts - 1));
    QCOMPARE(attachmentNames(m).size(), MaxMimeParts - 1);
    QCOMPARE(m.ReadableText(), QStringLiteral("Fayllar."));
}

// A line that closes the multipart ends a file wherever it falls in the pieces the file is read in.
void MailMessageTest::closingLineAcrossReads_data()
{
    // The sizes lie around 65536, so the line end and the closing line fall before, across or
    // after a 64 KiB mark counted from the start of the content; 65534 letters and a CRLF fill it
    // exactly.
    QTest::addColumn<int>("size");
    for (int size : {65530, 65532, 65533, 65534, 65535, 65536, 65540})
        QTest::addRow("%d bytes", size) << size;
}

void MailMessageTest::closingLineAcrossReads()
{
    QFETCH(int, size);
    const QByteArray content(size, 'x');
    // The closing line carries an extra ">" and must still be taken as one. Otherwise it and the
    // line after it would end up in the file.
    const QByteArray raw =
        "From: a@zarvo.example\r\nSubject: cut\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=XYZ\r\n\r\n"
        "--XYZ\r\nContent-Type: application/octet-stream; name=f.bin\r\n\r\n"
        + content + "\r\n--XYZ-->\r\nnot in the file\r\n";
    MailMessage m;
    m.LoadFromBytes(raw);
    const auto files = partsOf(m, MessagePart::Kind::Attachment);
    QCOMPARE(files.size(), 1);
    QCOMPARE(contentOf(files.first()->contentPath), content);
}

// Addresses GMime's parser leaves out of the lists are read as other mail programs read them.
void MailMessageTest::bareAddressesInLists()
{
    MailMessage m;
    m.LoadFromFile(dataPath("bare-address.eml"));
    QStringList to;
    // Name and address are joined with a blank, so an entry without a name begins with one.
    for (const Address& a : m.Recipients())
        to << a.name + " " + a.address;
    QCOMPARE(to, (QStringList{"Leyla leyla@zarvo.example", " kamran@zarvo.example"}));
}

namespace {

// Writes content into path in pieces from another thread, as RETR does, then finishes.
class Arrival {
public:
    // Opens the file before the thread starts, so the path exists once the object does and a
    // reader can open it right away. The piece must be greater than zero, or the loop would not
    // advance.
    Arrival(const QString& path, const QByteArray& content, qsizetype piece)
    {
        file_.setFileName(path);
        if (!file_.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        // The content is captured by value, so the thread has its own hold on it. The captured
        // this means that the object must stay where it is until the thread has ended.
        writer_ = std::thread([this, content, piece] {
            for (qsizetype at = 0; at < content.size(); at += piece) {
                const QByteArray part = content.mid(at, piece);
                // The flush has to come before grow(): the reader opens the file on its own and
                // can't see bytes that are still in this object's buffer.
                if (file_.write(part) != part.size() || !file_.flush())
                    qFatal("write failed");
                // Reports the total written so far, not the size of the piece.
                arrival.grow(file_.pos());
                // The short pause lets the reader catch up, so it really has to wait in the middle
                // of the message.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // Also reached for empty content, when the loop never runs; without it the reader
            // would wait forever.
            arrival.finish();
        });
    }
    // The thread uses file_ and arrival, so it has to end before they are destroyed; a std::thread
    // that is still joinable would also terminate the program.
    ~Arrival() { writer_.join(); }
    ArrivingFile arrival;

private:
    QFile file_;
    std::thread writer_;
};

// Reduces a message to strings that can be compared. Files are represented by name and hash and
// not by path, because two messages keep the same content in different files.
QStringList summary(const MailMessage& m)
{
    QStringList out{m.From(), m.Subject(), m.ReadableText()};
    for (const MessagePart* p : partsOf(m, MessagePart::Kind::Attachment))
        out << p->fileName + ":" + QCryptographicHash::hash(contentOf(p->contentPath), QCryptographicHash::Sha256).toHex();
    return out;
}

}  // namespace

void MailMessageTest::readWhileArriving_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("piece");

    // Pieces of seven bytes split line ends, boundary lines and encoded groups, so the parser runs
    // dry at awkward places.
    for (const char* name :
         {"plain.eml", "alternative.eml", "nested.eml", "forwarded.eml", "uuencoded.eml", "inline-texts.eml",
          "inline-named-texts.eml", "no-blank-line.eml", "no-blank-line-mime.eml", "empty-base64.eml", "encoded-words.eml",
          "charsets.eml", "leading-space.eml", "part-no-blank-line.eml", "two-content-types.eml", "after-closing-boundary.eml",
          "alt-inline-pdf.eml", "part-header-stray-line.eml"}) {
        QTest::newRow(name) << contentOf(dataPath(name)) << 7;
    }
    // Bounds that cut bytes out: the parse falls back to the ranges once the file is complete.
    QByteArray longHeader = "From: a@x.example\r\nSubject: long\r\n";
    // Ten lines more than the header may have, so the blank line and the body lie past the bound.
    for (int i = 0; i < MaxHeaderBlockLines + 10; ++i)
        longHeader += "X-Filler: " + QByteArray::number(i) + "\r\n";
    longHeader += "\r\nbody after a long header\r\n";
    QTest::newRow("header past its bound") << longHeader << 4096;
    QTest::newRow("NUL in a header") << contentOf(dataPath("hostile-names.eml")) << 64;
    QByteArray many =
        "From: a@x.example\r\nSubject: many\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    // A hundred more boundary lines than the parser looks at. The large pieces keep the number of
    // pauses in Arrival small.
    for (int i = 0; i < MaxBoundaryLines + 100; ++i)
        many += "--b\r\n\r\nx\r\n";
    QTest::newRow("boundary lines past their bound") << many << 65536;
    QTest::newRow("empty") << QByteArray() << 1;
}

// Reading a message while it is written gives what reading the finished file gives.
void MailMessageTest::readWhileArriving()
{
    QFETCH(QByteArray, content);
    QFETCH(int, piece);

    QTemporaryDir dir;
    const QString whole = writeFile(dir, "whole.eml", content);
    // Reading the finished file gives the expected result, so this test needs no values of its
    // own.
    MailMessage expected;
    expected.LoadFromFile(whole);

    const QString path = dir.filePath("arriving.eml");
    MailMessage m;
    // A leftover subject would show up in the rows whose message has none, such as the empty one.
    m.SetSubject("old");
    {
        // The inner block joins the writing thread before the results are compared.
        Arrival arrival(path, content, piece);
        m.LoadArrivingFile(path, arrival.arrival);
    }
    QCOMPARE(summary(m), summary(expected));
    // The summary has only files and the joined text; the number of parts also shows whether texts
    // were split differently.
    QCOMPARE(m.Parts().size(), expected.Parts().size());
}

void MailMessageTest::arrivalAbortedLeavesNothing()
{
    QTemporaryDir dir;
    // Only the first 300 bytes are there, and grow() below announces just as many, so the reader
    // gets that far and has to wait for more.
    const QString path = writeFile(dir, "cut.eml", contentOf(dataPath("nested.eml")).left(300));
    ArrivingFile arrival;
    arrival.grow(300);
    // The lambda holds arrival by reference, so the thread must be joined before that goes out of
    // scope.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        arrival.abort();
    });
    MailMessage m;
    m.SetSubject("old");
    m.LoadArrivingFile(path, arrival);  // returns only once the abort came
    // Comes before the checks, because a failing QVERIFY returns at once and destroying a joinable
    // thread ends the program.
    stopper.join();
    // The old subject must be gone and the header read so far must not have taken its place: a
    // message broken off counts as none.
    QVERIFY(m.Subject().isEmpty());
    QVERIFY(m.Parts().isEmpty());
}

// Makes a main() with a QCoreApplication, as no window is needed. The include after it brings in
// the code moc makes for a Q_OBJECT class defined in a .cpp, and has to follow the class. The
// slots defined further down are run like the others.
QTEST_GUILESS_MAIN(MailMessageTest)
#include "tst_MailMessage.moc"

void MailMessageTest::listingFieldsAsTheFullParse_data()
{
    // A row gives raw bytes and says whether the quick reader must manage them or decline. With -1
    // either is right, and only the agreement of the results counts.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("quick");  // 1: read without the full parse, 0: by it, -1: either

    // Every message of the test data, whole and as "TOP n 0" gives it (up to the blank line).
    QDirIterator files(QStringLiteral(ZARVO_TEST_DATA_DIR), {QStringLiteral("*.eml")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QByteArray raw = contentOf(path);
        // The path below the data folder names the row, so files of the same name in different
        // folders stay apart; the 1 skips the slash.
        const QString name = path.mid(QStringLiteral(ZARVO_TEST_DATA_DIR).size() + 1);
        QTest::addRow("%s", qPrintable(name)) << raw << -1;
        // The blank line is searched in the line ends the file uses: four bytes with CRLF, two
        // with bare LF.
        const qsizetype blank = raw.indexOf(raw.contains("\r\n") ? "\r\n\r\n" : "\n\n");
        // Leaves out both a file without a blank line, where the result is -1, and one that begins
        // with it.
        if (blank > 0)
            QTest::addRow("%s, header", qPrintable(name)) << raw.left(blank + (raw.contains("\r\n") ? 4 : 2)) << -1;
    }

    // Two encoded words on a folded line. The white space between them is dropped by RFC 2047, so
    // the blank in the result comes from the underscore of the second.
    const QByteArray subject =
        "Subject: =?UTF-8?B?" + QStringLiteral("Görüş vaxtı").toUtf8().toBase64() + "?=\r\n =?UTF-8?Q?_=C3=A7=C9=99r?=\r\n";
    const QByteArray date = "Date: Thu, 05 Mar 2009 14:07:09 +0400\r\n";
    QTest::newRow("ordinary") << "From: \"Leyla\" <leyla@zarvo.example>\r\n" + subject + date + "\r\n" << 1;
    QTest::newRow("bare LF, other case, no space")
        << QByteArray("FROM:a@b.example\nsubject:Salam\nDATE:Thu, 5 Mar 2009 14:07:09 GMT\n\n") << 1;
    // The group has no members, so the sender is the next entry, whose name and address stand on
    // separate folded lines.
    QTest::newRow("folded sender, group first")
        << QByteArray("From: Team: ;,\r\n Kamran\r\n <kamran@zarvo.example>\r\n\r\n") << 1;
    QTest::newRow("group with members") << QByteArray("From: Team: a@b.example, c@d.example;\r\n\r\n") << 1;
    QTest::newRow("none of the fields") << QByteArray("X-Mailer: test\r\nReceived: from x\r\n by y\r\n\r\n") << 1;
    QTest::newRow("empty values") << QByteArray("Subject:\r\nDate:\r\n\r\n") << 1;
    // A sender GMime finds no address in is read the lenient way, by the full parse.
    QTest::newRow("empty sender") << QByteArray("From:\r\nSubject: x\r\n\r\n") << 0;
    QTest::newRow("sender without brackets") << QByteArray("From: Big Bug bb@bug.example\r\nSubject: x\r\n\r\n") << 0;
    // An unreadable date is no reason to decline: both ways leave it invalid.
    QTest::newRow("date unreadable") << QByteArray("Date: sometime soon\r\nSubject: x\r\n\r\n") << 1;
    QTest::newRow("8-bit subject") << "Subject: " + QStringLiteral("Şəkil ğı").toUtf8() + "\r\n\r\n" << 1;
    // These bytes have no declared charset and aren't valid UTF-8, so one has to be assumed, and
    // both ways must assume the same.
    QTest::newRow("windows-1254 subject") << QByteArray("Subject: \xDE\xFEirket toplant\xFDs\xFD\r\n\r\n") << 1;
    // One letter's bytes are divided between the two words. They must be joined before the charset
    // is applied, or each half would become a bad character.
    QTest::newRow("adjacent B words split in a character")
        << QByteArray("Subject: =?UTF-8?B?R8O=?= =?UTF-8?B?tnLDvMWf?=\r\n\r\n") << 1;
    QTest::newRow("line of blanks in a field") << "Subject: Salam\r\n \r\nFrom: a@b.example\r\n" + date + "\r\n" << -1;
    QTest::newRow("bare CR inside a value") << QByteArray("Subject: Sal\ram\r\nFrom: a@b.example\r\n\r\n") << -1;
    QTest::newRow("encoded sender name") << QByteArray("From: =?UTF-8?B?TGV5bGEgxZ5pcmlu?= <leyla@zarvo.example>\r\n\r\n") << 1;
    QTest::newRow("sender without brackets, comment")
        << QByteArray("From: leyla@zarvo.example (Leyla)\r\nSubject: =?iso-8859-9?Q?=DEirket?=\r\n\r\n") << 1;
    // From here to the row of many NULs the header is repeated or malformed in some way. The quick
    // reader must then decline and leave it to the full parse which field counts, not settle it by
    // a rule of its own.
    QTest::newRow("sender twice") << QByteArray("From: a@b.example\r\nFrom: c@d.example\r\n\r\n") << 0;
    QTest::newRow("date twice") << "Date: Thu, 05 Mar 2009 14:07:09 +0000\r\n" + date + "\r\n" << 0;
    QTest::newRow("subject twice") << subject + subject + "\r\n" << 0;
    QTest::newRow("space before the colon") << QByteArray("Subject : Salam\r\nFrom: a@b.example\r\n\r\n") << 0;
    QTest::newRow("mailbox From line") << "From sender@x Thu Mar  5 14:07:09 2009\r\nFrom: a@b.example\r\n" + subject + "\r\n"
                                       << 0;
    QTest::newRow("continuation first") << " folded\r\n" + subject + "\r\n" << 0;
    QTest::newRow("no blank line") << "From: a@b.example\r\n" + subject << 0;
    QTest::newRow("blank line first") << "\r\n" + subject + "\r\n" << 0;
    QTest::newRow("line that is no field") << "From: a@b.example\r\nnot a field\r\n" + subject + "\r\n" << 0;
    // The NUL is added as a single char, since the literal would end at it.
    QTest::newRow("NUL in the subject") << QByteArray("Subject: fatura.exe") + '\0' + ".pdf\r\nFrom: a@b.example\r\n\r\n" << 0;
    QTest::newRow("many NULs") << "Subject: " + QByteArray(300, '\0') + "x\r\n\r\n" << 0;
    // 70000 bytes are more than 64 KiB and are still read quickly, while the 300000 of the next
    // row are not, so the quick reader's bound lies between the two.
    QTest::newRow("line longer than a read") << "X-Long: " + QByteArray(70000, 'a') + "\r\n" + subject + "\r\n" << 1;
    QTest::newRow("header over the quick bound") << "X-Long: " + QByteArray(300000, 'a') + "\r\n" + subject + "\r\n" << 0;
    // 60000 lines of 19 bytes put the subject more than a million bytes into the header. Whether
    // it is still found there, both ways have to agree.
    QTest::newRow("header over the parser's bound")
        << QByteArray("From: a@b.example\r\n") + QByteArray("X-Pad: 0123456789\r\n").repeated(60000) + subject + "\r\n"
        << 0;
}

// A listing row's sender, subject and date are what the whole parse of the header gives, read
// without it for ordinary headers; and the header's ranges found in memory are those found
// reading the same bytes from a device.
void MailMessageTest::listingFieldsAsTheFullParse()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, quick);
    MailMessage full;
    // Parsing the header in full gives the values to compare with, so a row states no expected
    // text.
    full.LoadFromBytes(raw, true);
    const HeaderFields fields = headerFields(raw);
    QCOMPARE(fields.from, full.From());
    // Qt treats a null and an empty string as equal, so the difference between a missing and an
    // empty field needs a check of its own.
    QCOMPARE(fields.from.isNull(), full.From().isNull());
    QCOMPARE(fields.subject, full.Subject());
    QCOMPARE(fields.subject.isNull(), full.Subject().isNull());
    QCOMPARE(fields.date, full.Date());
    // Equal instants can be held in different time zones, which the comparison of the dates
    // doesn't notice.
    QCOMPARE(fields.date.timeSpec(), full.Date().timeSpec());
    // No value means that the quick reader declined. headerFields() must give the right result in
    // either case, which the checks above have shown.
    if (quick >= 0)
        QCOMPARE(quickHeaderFields(raw).has_value(), quick == 1);

    for (bool headerOnly : {true, false}) {
        // The buffer only refers to raw. A new one is made for each pass, so reading starts at the
        // first byte again.
        QBuffer device(&raw);
        device.open(QIODevice::ReadOnly);
        QCOMPARE(messageRanges(raw, headerOnly), messageRanges(device, headerOnly));
    }
}
