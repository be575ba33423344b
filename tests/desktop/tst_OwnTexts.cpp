// Every text the program can show in a box: the design's own as they are, everything else the
// program itself says in Azerbaijani.

#include "desktop/ErrorReport.h"
#include "desktop/OwnTexts.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace zarvo::desktop;

namespace {

// Each text a box can show, its parts filled as they would be: host "poct.zarvo.az", port 995,
// the server's words "xəta 12", a file "/home/vali/userlist.zv".
const QStringList Shown = {
    QStringLiteral("Error saving attachment."),
    QStringLiteral("Unable to write to /home/vali/Zarvo.ini"),
    QStringLiteral("Already connected."),
    QStringLiteral("Bu məktub artıq serverdə yoxdur; siyahı yeniləndi."),
    QStringLiteral("Məktub göndərilmədi: proqram bağlananda göndərmə hələ bitməmişdi. Proqramı yenidən açıb məktubu təkrar "
                   "göndərin."),
    QStringLiteral("Məktub serverin bildirdiyi ölçüdən xeyli böyükdür, qəbulu dayandırıldı."),
    QStringLiteral("Məktub serverdən alına bilmədi. Serverin cavabı: xəta 12"),
    QStringLiteral("Müvəqqəti qovluqda (/tmp/zarvo) boş yer qalmayıb: məktub saxlanıla bilmədi."),
    QStringLiteral("Məktub müvəqqəti fayla yazıla bilmədi: No space left on device"),
    QStringLiteral("Connection closed."),
    QStringLiteral("Not connected."),
    QStringLiteral("The mail connection is busy."),
    QStringLiteral("The server did not answer in time."),
    QStringLiteral("The server did not take the data in time."),
    QStringLiteral("The server did not set up the encrypted connection in time."),
    QStringLiteral("The server sent a line that is too long."),
    QStringLiteral("The server's reply is too large."),
    QStringLiteral("The server's reply is too long."),
    QStringLiteral("The server's message count is not a number: xəta 12"),
    QStringLiteral("The server's reply to UIDL has no unique id: xəta 12"),
    QStringLiteral("Unexpected reply from the server: xəta 12"),
    QStringLiteral("Could not connect to poct.zarvo.az:995: the server did not answer in time."),
    QStringLiteral("Could not connect to poct.zarvo.az:995: Connection refused"),
    QStringLiteral("Could not connect to poct.zarvo.az:995: Host not found"),
    QStringLiteral("Encrypted connections (TLS) are not available on this computer."),
    QStringLiteral("Could not read the trusted certificates in /home/vali/ca.pem."),
    QStringLiteral("The certificate of poct.zarvo.az is not trusted: The certificate has expired; The host name did not "
                   "match any of the valid hosts for this certificate"),
    // Windows' words (Schannel) and OpenSSL's for a CA nobody trusts.
    QStringLiteral("The certificate of poct.zarvo.az is not trusted: The issuer certificate could not be found; The root "
                   "certificate of the certificate chain is self-signed, and untrusted"),
    QStringLiteral("Could not set up an encrypted connection to poct.zarvo.az: xəta 12"),
    QStringLiteral("The POP3 server poct.zarvo.az refused to start encryption: xəta 12"),
    QStringLiteral("The SMTP server poct.zarvo.az refused to start encryption: xəta 12"),
    QStringLiteral(
        "The POP3 server poct.zarvo.az offered encryption (STLS) earlier and no longer does; the password was not sent."),
    QStringLiteral("The POP3 server poct.zarvo.az does not offer encryption (STLS); the password was not sent."),
    QStringLiteral("The SMTP server poct.zarvo.az offered encryption (STARTTLS) earlier and no longer does; the password and "
                   "the mail were not sent."),
    QStringLiteral("The SMTP server poct.zarvo.az does not offer encryption (STARTTLS); the password was not sent."),
    QStringLiteral("The connection to the SMTP server poct.zarvo.az is not encrypted; the password was not sent."),
    QStringLiteral("The SMTP server poct.zarvo.az offers no sign-in method this program knows (it offers XOAUTH2; the program "
                   "knows LOGIN and PLAIN); the mail was not sent."),
    QStringLiteral("The POP3 server poct.zarvo.az accepts the next login in 30 seconds; try again then."),
    QStringLiteral("Could not create a temporary file: /tmp/zarvo"),
    QStringLiteral("Could not store the server's reply: No space left on device"),
    QStringLiteral("A field holds a line break."),
    QStringLiteral("An address contains a line break or another character that is not allowed."),
    QStringLiteral("A name in an address contains a line break or another character that is not allowed."),
    QStringLiteral("An attachment's file name contains a line break or another character that is not allowed."),
    QStringLiteral("The sender address contains a line break or another character that is not allowed."),
    QStringLiteral("The subject contains a line break or another character that is not allowed."),
    QStringLiteral("The user name must not contain line breaks or NUL characters."),
    QStringLiteral("The password must not contain line breaks or NUL characters."),
    QStringLiteral("The address must not contain line breaks or NUL characters."),
    QStringLiteral("The command must not contain line breaks or NUL characters."),
    QStringLiteral("Unable to read the message."),
    QStringLiteral("Unable to decode the message."),
    QStringLiteral("Unable to decode a part of the message."),
    QStringLiteral("Unable to write the message."),
    QStringLiteral("Unable to create a temporary file for an attachment."),
    QStringLiteral("Unable to write an attachment to a temporary file."),
    QStringLiteral("Unable to read an attached file."),
    QStringLiteral("Unable to read the attached file \"hesabat.pdf\"."),
    QStringLiteral("Cannot open file \"/home/vali/userlist.zv\". Permission denied"),
    QStringLiteral("Cannot create file \"/home/vali/userlist.zv\". No space left on device"),
    QStringLiteral("Unknown error"),
};

// Words no Azerbaijani text of the program holds.
const QStringList EnglishWords = {
    "the",     "not",    "could",   "unable",     "cannot",   "reply",   "connection", "closed",    "time",        "file",
    "message", "sent",   "line",    "encryption", "password", "answer",  "too",        "large",     "long",        "is",
    "was",     "were",   "does",    "did",        "and",      "or",      "of",         "to",        "in",          "for",
    "this",    "error",  "unknown", "busy",       "address",  "subject", "attachment", "temporary", "certificate", "trusted",
    "offer",   "offers", "offered", "refused",    "read",     "write",   "store",      "decode",    "number",      "characters",
    "allowed", "field",  "holds",   "refused",    "denied",   "space",   "left",       "found",     "host",        "try",
};

// The call sites of src that give a box its text: the texts of MailError and its kinds, of
// StoreError, of reportError and showReport, adjacent literals joined.
QStringList textsInSource()
{
    // Captures the run of string literals that opens the first argument of the call, with or
    // without QStringLiteral around it. The \s* after each literal also takes line ends, so a text
    // split over several source lines comes out as one capture. A call whose first argument starts
    // with anything else, such as a variable, does not match, and its text is not collected here.
    static const QRegularExpression call(
        QStringLiteral(R"re(\b(?:\w*Error|reportError|showReport)\(\s*(?:QStringLiteral\(\s*)?((?:"(?:[^"\\]|\\.)*"\s*)+))re"));
    // Picks single literals out of that capture, group 1 being the body without its quotes. A
    // backslash is taken together with the character after it, so an escaped quote does not end
    // the literal early.
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QStringList texts;
    // ZARVO_SOURCE_DIR has to be a string literal, since it is joined to "/src" at compile time. A
    // directory that does not exist yields no files and no error; the minimum count in
    // everyTextOfTheSourceIsListed catches that.
    QDirIterator it(QStringLiteral(ZARVO_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Comments name texts too ("Throws StoreError(\"…\")"); only code shows them.
        const QString code =
            QString::fromUtf8(file.readAll())
                .remove(QRegularExpression(QStringLiteral("^\\s*//[^\n]*"), QRegularExpression::MultilineOption));
        // The loop has no step of its own: m.next() in the inner loop's start is what moves it on.
        // Each match must be taken exactly once per round, or the loop would not end or would skip
        // calls.
        for (auto m = call.globalMatch(code); m.hasNext();) {
            QString text;
            for (auto part = literal.globalMatch(m.next().captured(1)); part.hasNext();)
                text += part.next().captured(1);
            // Shown holds real quotes where the source has \", as around hesabat.pdf, so the two
            // forms must be made equal before they are compared. Other escapes stay as the two
            // characters written in the source.
            text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            if (!text.isEmpty())
                texts << text;
        }
    }
    // The same text may be used at several call sites; it is checked and reported once, and the
    // count taken later is of distinct texts.
    texts.removeDuplicates();
    return texts;
}

}  // namespace

// The list Shown ties the first two tests together: one checks how each entry reads in a box, the
// other that the list covers the literals found in the source. Neither is enough alone, since a
// text missing from Shown would never have its language checked. The third pins a few exact
// translations.
class TestOwnTexts : public QObject {
    Q_OBJECT

private slots:
    // As a box shows each text: the design's own unchanged, every other in Azerbaijani.
    void everyShownTextIsTheDesignsOrAzerbaijani()
    {
        // Failing texts are gathered so that one run names them all; a changed design text stops
        // the test at once instead.
        QStringList english;
        for (const QString& text : Shown) {
            const QString shown = withFullStop(inUsersLanguage(text));
            // Judged on the text before translation, and by its beginning only, because a
            // filled-in part may follow the fixed words. The two ends of the range come from
            // separate calls, so designTexts() has to give the same container each time.
            const bool design =
                std::any_of(designTexts().begin(), designTexts().end(), [&](const QString& d) { return text.startsWith(d); });
            if (design) {
                // English is intended in a design text, so it must pass through inUsersLanguage
                // unchanged and then skip the word check below.
                QCOMPARE(shown, withFullStop(text));
                continue;
            }
            // The filled-in parts are no words of the program's.
            QString words = shown;
            // Only names and paths are taken out. The system's reasons stay in: "No space left on
            // device" left untranslated is caught by "space" and "left".
            for (const char* part : {"poct.zarvo.az", "/home/vali/userlist.zv", "/home/vali/ca.pem", "/tmp/zarvo", "hesabat.pdf"})
                words.remove(QString::fromUtf8(part));
            // Splits at every run of characters that are not letters in Unicode's sense, so ə, ğ
            // and ş stay inside their words. With a plain a-z class an Azerbaijani word would fall
            // into pieces that could look English.
            for (const QString& word : words.split(QRegularExpression(QStringLiteral("[^\\p{L}]+")), Qt::SkipEmptyParts)) {
                // Whole words are compared, so "in" within a longer word does not count.
                // EnglishWords is in lower case, hence toLower: "The" is found as "the".
                if (EnglishWords.contains(word.toLower())) {
                    english << shown;
                    // One English word is enough; going on would list the same text again.
                    break;
                }
            }
        }
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral("\n"))));
    }

    // A text added to the program and missing from the list above fails here: add it there, and
    // its Azerbaijani form to the table of OwnTexts.cpp.
    void everyTextOfTheSourceIsListed()
    {
        const QStringList texts = textsInSource();
        // Without a minimum the test would pass on nothing at all, for example when the source
        // directory is not found or the call pattern no longer fits the code.
        QVERIFY(texts.size() > 20);
        QStringList missing;
        for (const QString& text : texts) {
            // Cuts the text at its place marks: "Unable to write to %1" gives "Unable to write to
            // " and an empty piece, which join to a pattern that accepts any path after the fixed
            // words.
            QStringList pieces = text.split(QRegularExpression(QStringLiteral("%[0-9]")));
            for (QString& piece : pieces)
                piece = QRegularExpression::escape(piece);
            // The pieces are escaped before this join, not after, so that a full stop in a text
            // means itself while the .* between the pieces still works as a pattern.
            const QString pattern = pieces.join(QStringLiteral(".*"));
            // Tied to the start but not to the end, as a literal may be only the beginning of what
            // is shown. A text that is the beginning of a listed one therefore counts as listed.
            const QRegularExpression start(QStringLiteral("^") + pattern, QRegularExpression::DotMatchesEverythingOption);
            // This looks one way only: an entry of Shown that no source text matches any more is
            // not reported.
            if (std::none_of(Shown.begin(), Shown.end(), [&](const QString& s) { return start.match(s).hasMatch(); }))
                missing << text;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("\n"))));
    }

    // The parts a text carries: a server's words stay, a known reason of the system is told too.
    void partsOfATextKeepTheirPlace()
    {
        // Only the program's own words before the colon change; what the server said is carried
        // over letter for letter.
        QCOMPARE(inUsersLanguage(QStringLiteral("Unexpected reply from the server: -ERR what now")),
                 QStringLiteral("Serverdən gözlənilməz cavab gəldi: -ERR what now"));
        // The address moves from the end of the English phrase to the front of the Azerbaijani
        // one, and the colon before its port is not mistaken for the one before the reason.
        QCOMPARE(inUsersLanguage(QStringLiteral("Could not connect to 127.0.0.1:110: Connection refused")),
                 QStringLiteral("127.0.0.1:110 serverinə qoşulmaq olmadı: bağlantı rədd edildi"));
        // A text that is not known comes back as it was, neither emptied nor replaced.
        QCOMPARE(inUsersLanguage(QStringLiteral("A text of a server.")), QStringLiteral("A text of a server."));
    }
};

// The tests handle only strings and files and create no widget, so no display is needed.
QTEST_GUILESS_MAIN(TestOwnTexts)
#include "tst_OwnTexts.moc"
