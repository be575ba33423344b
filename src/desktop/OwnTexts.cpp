/*
 * Turns the program's English error texts into Azerbaijani by matching the whole text against a
 * table of patterns and filling the template of the first one that fits. Each captured part is
 * translated on its own before it goes in, either as a field name or as one or more reasons given
 * by the system or Qt. Words that the tables do not know stay as they are, and a text that no rule
 * matches is returned unchanged. The tables are built on first use and only read afterwards.
 */
#include "desktop/OwnTexts.h"

#include <QList>
#include <QRegularExpression>

namespace zarvo::desktop {

namespace {

// The two members are tied together by group numbers. A capturing group added to the pattern
// shifts the numbers after it, so the template has to be changed with it, even when the group only
// gathers alternatives.
struct Rule {
    QRegularExpression english;  // the whole text
    QString azerbaijani;         // \1, \2, ... the captured parts
};

// Patterns are regular expressions, so a literal full stop or bracket in the message needs its
// backslashes. Both arguments are read as UTF-8, which the Azerbaijani letters depend on.
Rule rule(const char* english, const char* azerbaijani)
{
    // The anchors are joined on as plain text: alternatives must stand inside a group, since a
    // bare | would leave each side with only one anchor. The dot also matches line breaks, so a
    // server reply of several lines is captured whole by (.*).
    return Rule{QRegularExpression(QStringLiteral("^") + QString::fromUtf8(english) + QStringLiteral("$"),
                                   QRegularExpression::DotMatchesEverythingOption),
                QString::fromUtf8(azerbaijani)};
}

// The system's and Qt's words that the program's texts carry, where they are known.
QString reason(QString text)
{
    static const QList<std::pair<QString, QString>> known = {
        {QStringLiteral("Connection refused"), QStringLiteral("bağlantı rədd edildi")},
        {QStringLiteral("Host not found"), QStringLiteral("server tapılmadı")},
        {QStringLiteral("Network unreachable"), QStringLiteral("şəbəkə əlçatan deyil")},
        {QStringLiteral("Network is unreachable"), QStringLiteral("şəbəkə əlçatan deyil")},
        {QStringLiteral("The remote host closed the connection"), QStringLiteral("server bağlantını bağladı")},
        {QStringLiteral("Socket operation timed out"), QStringLiteral("gözləmə vaxtı bitdi")},
        {QStringLiteral("No such file or directory"), QStringLiteral("belə fayl və ya qovluq yoxdur")},
        {QStringLiteral("Permission denied"), QStringLiteral("icazə yoxdur")},
        {QStringLiteral("No space left on device"), QStringLiteral("diskdə boş yer qalmayıb")},
        {QStringLiteral("Read-only file system"), QStringLiteral("disk yalnız oxunur")},
        {QStringLiteral("Is a directory"), QStringLiteral("bu ad qovluğundur")},
        {QStringLiteral("Invalid argument"), QStringLiteral("yanlış ad")},
        {QStringLiteral("File too large"), QStringLiteral("fayl həddən artıq böyükdür")},
        {QStringLiteral("Unknown error"), QStringLiteral("naməlum xəta")},
        // Qt's words for a certificate refused.
        {QStringLiteral("The certificate has expired"), QStringLiteral("sertifikatın vaxtı bitib")},
        {QStringLiteral("The certificate is not yet valid"), QStringLiteral("sertifikat hələ qüvvədə deyil")},
        {QStringLiteral("The certificate is self-signed, and untrusted"),
         QStringLiteral("sertifikatı server özü imzalayıb, etibarlı deyil")},
        {QStringLiteral("The host name did not match any of the valid hosts for this certificate"),
         QStringLiteral("sertifikat bu serverin adına verilməyib")},
        {QStringLiteral("The issuer certificate of a locally looked up certificate could not be found"),
         QStringLiteral("sertifikatı verən mərkəz tanınmır")},
        {QStringLiteral("The issuer certificate could not be found"), QStringLiteral("sertifikatı verən mərkəz tanınmır")},
        {QStringLiteral("The root certificate of the certificate chain is self-signed, and untrusted"),
         QStringLiteral("kök sertifikatı özü imzalayıb, etibarlı deyil")},
        {QStringLiteral("The root CA certificate is not trusted for this purpose"),
         QStringLiteral("kök sertifikat bu iş üçün etibarlı deyil")},
        {QStringLiteral("The certificate has been revoked"), QStringLiteral("sertifikat ləğv edilib")},
    };
    // Several reasons come joined by "; ", each with its own full stop.
    QStringList parts = text.split(QStringLiteral("; "));
    // Each part is looked up separately, so one unknown reason does not keep its neighbours in
    // English. For example, "The certificate has expired.; Something else." becomes "sertifikatın
    // vaxtı bitib; Something else.", where the unknown part keeps its full stop.
    for (QString& part : parts) {
        // The table's phrases carry no full stop, so one is taken off before comparing. The
        // stripped copy serves the comparison only; a part that is not found keeps its spaces and
        // its stop.
        const QString bare = part.trimmed().endsWith(u'.') ? part.trimmed().chopped(1) : part.trimmed();
        for (const auto& [english, azerbaijani] : known) {
            // The whole part must equal the phrase, apart from case. A host or file name that
            // merely contains such words is therefore left alone.
            if (bare.compare(english, Qt::CaseInsensitive) == 0) {
                part = azerbaijani;
                break;
            }
        }
    }
    // The separator is the one used for splitting, so a text without known reasons comes out
    // exactly as it went in.
    return parts.join(QStringLiteral("; "));
}

// The results begin with a capital letter because the template that takes them puts the field's
// name at the start of the sentence.
QString field(const QString& english)
{
    static const QList<std::pair<QString, QString>> known = {
        {QStringLiteral("user name"), QStringLiteral("İstifadəçi adı")},
        {QStringLiteral("password"), QStringLiteral("Parol")},
        {QStringLiteral("address"), QStringLiteral("Ünvan")},
        {QStringLiteral("command"), QStringLiteral("Əmr")},
    };
    for (const auto& [e, a] : known) {
        if (english == e)
            return a;
    }
    // A word added to the alternatives of the rule but not to this table would appear in English
    // inside the Azerbaijani sentence.
    return english;
}

// Order matters where patterns overlap. "Could not connect to host:110: the server did not answer
// in time." fits both connection rules; the one for the timeout stands first, because the general
// rule would pass on a reason that the table of reasons lacks. The lazy (.+?) ends a server's name
// at the first place where the rest fits: "host:995: handshake: failed" splits into "host:995" and
// "handshake: failed". One pattern is already Azerbaijani, and is listed so that the reason at its
// end is translated.
const QList<Rule>& rules()
{
    // clang-format off
    static const QList<Rule> table = {
        rule("Connection closed\\.", "Serverlə əlaqə kəsildi."),
        rule("Not connected\\.", "Serverlə əlaqə yoxdur."),
        rule("The mail connection is busy\\.", "Poçt bağlantısı hazırda məşğuldur."),
        rule("The server did not answer in time\\.", "Server vaxtında cavab vermədi."),
        rule("The server did not take the data in time\\.", "Server göndərilənləri vaxtında qəbul etmədi."),
        rule("The server did not set up the encrypted connection in time\\.", "Server şifrəli bağlantını vaxtında qurmadı."),
        rule("The server sent a line that is too long\\.", "Server həddən artıq uzun sətir göndərdi."),
        rule("The server's reply is too large\\.", "Serverin cavabı həddən artıq böyükdür."),
        rule("The server's reply is too long\\.", "Serverin cavabı həddən artıq uzundur."),
        rule("The server's message count is not a number: (.*)", "Serverin bildirdiyi məktub sayı rəqəm deyil: \\1"),
        rule("The server's reply to UIDL has no unique id: (.*)", "Serverin UIDL cavabında məktubun identifikatoru yoxdur: \\1"),
        rule("Unexpected reply from the server: (.*)", "Serverdən gözlənilməz cavab gəldi: \\1"),
        rule("Could not connect to (.+): the server did not answer in time\\.", "\\1 serverinə qoşulmaq olmadı: server vaxtında cavab vermədi."),
        rule("Could not connect to (.+:\\d+): (.*)", "\\1 serverinə qoşulmaq olmadı: \\2"),
        rule("Encrypted connections \\(TLS\\) are not available on this computer\\.", "Bu kompüterdə şifrəli bağlantı (TLS) mümkün deyil."),
        rule("Could not read the trusted certificates in (.*)\\.", "\\1 faylındakı etibarlı sertifikatlar oxuna bilmədi."),
        rule("The certificate of (.+?) is not trusted: (.*)", "\\1 serverinin sertifikatı etibarlı deyil: \\2"),
        rule("Could not set up an encrypted connection to (.+?): (.*)", "\\1 serveri ilə şifrəli bağlantı qurmaq olmadı: \\2"),
        rule("The (POP3|SMTP) server (.+?) refused to start encryption: (.*)", "\\1 serveri \\2 şifrələməyə başlamaqdan imtina etdi: \\3"),
        rule("The POP3 server (.+?) offered encryption \\(STLS\\) earlier and no longer does; the password was not sent\\.",
             "POP3 serveri \\1 əvvəllər şifrələmə (STLS) təklif edirdi, indi etmir; parol göndərilmədi."),
        rule("The POP3 server (.+?) does not offer encryption \\(STLS\\); the password was not sent\\.",
             "POP3 serveri \\1 şifrələmə (STLS) təklif etmir; parol göndərilmədi."),
        rule("The SMTP server (.+?) offered encryption \\(STARTTLS\\) earlier and no longer does; the password and the mail were not sent\\.",
             "SMTP serveri \\1 əvvəllər şifrələmə (STARTTLS) təklif edirdi, indi etmir; parol və məktub göndərilmədi."),
        rule("The SMTP server (.+?) does not offer encryption \\(STARTTLS\\); the password was not sent\\.",
             "SMTP serveri \\1 şifrələmə (STARTTLS) təklif etmir; parol göndərilmədi."),
        rule("The connection to the SMTP server (.+?) is not encrypted; the password was not sent\\.",
             "SMTP serveri \\1 ilə bağlantı şifrəli deyil; parol göndərilmədi."),
        rule("The SMTP server (.+?) offers no sign-in method this program knows \\(it offers (.*); the program knows LOGIN and PLAIN\\); the mail was not sent\\.",
             "SMTP serveri \\1 bu proqramın bildiyi giriş üsullarından heç birini təklif etmir (təklif etdiyi: \\2; proqram LOGIN və PLAIN bilir); məktub göndərilmədi."),
        rule("The POP3 server (.+?) accepts the next login in (\\d+) seconds; try again then\\.",
             "POP3 serveri \\1 növbəti girişi \\2 saniyədən sonra qəbul edəcək; onda yenidən cəhd edin."),
        rule("Could not create a temporary file: (.*)", "Müvəqqəti fayl yaradıla bilmədi: \\1"),
        rule("Could not store the server's reply: (.*)", "Serverin cavabı saxlanıla bilmədi: \\1"),
        rule("A field holds a line break\\.", "Xanalardan birində sətir sonu var."),
        rule("An address contains a line break or another character that is not allowed\\.",
             "Ünvanlardan birində sətir sonu və ya icazə verilməyən başqa simvol var."),
        rule("A name in an address contains a line break or another character that is not allowed\\.",
             "Ünvandakı adlardan birində sətir sonu və ya icazə verilməyən başqa simvol var."),
        rule("An attachment's file name contains a line break or another character that is not allowed\\.",
             "Qoşmanın fayl adında sətir sonu və ya icazə verilməyən başqa simvol var."),
        rule("Məktub müvəqqəti fayla yazıla bilmədi: (.*)", "Məktub müvəqqəti fayla yazıla bilmədi: \\1"),
        rule("The sender address contains a line break or another character that is not allowed\\.",
             "Göndərənin ünvanında sətir sonu və ya icazə verilməyən başqa simvol var."),
        rule("The subject contains a line break or another character that is not allowed\\.",
             "Mövzuda sətir sonu və ya icazə verilməyən başqa simvol var."),
        rule("The (user name|password|address|command) must not contain line breaks or NUL characters\\.",
             "\\1 sətir sonu və ya NUL simvolu saxlaya bilməz."),
        rule("Unable to read the message\\.", "Məktub oxuna bilmədi."),
        rule("Unable to decode the message\\.", "Məktubun kodu açıla bilmədi."),
        rule("Unable to decode a part of the message\\.", "Məktubun bir hissəsinin kodu açıla bilmədi."),
        rule("Unable to write the message\\.", "Məktub yazıla bilmədi."),
        rule("Unable to create a temporary file for an attachment\\.", "Qoşma üçün müvəqqəti fayl yaradıla bilmədi."),
        rule("Unable to write an attachment to a temporary file\\.", "Qoşma müvəqqəti fayla yazıla bilmədi."),
        rule("Unable to read an attached file\\.", "Qoşulmuş fayl oxuna bilmədi."),
        rule("Unable to read the attached file \"(.*)\"\\.", "Qoşulmuş \"\\1\" faylı oxuna bilmədi."),
        rule("Cannot open file \"(.*)\"\\. (.*)", "\"\\1\" faylı açıla bilmədi: \\2."),
        rule("Cannot create file \"(.*)\"\\. (.*)", "\"\\1\" faylı yazıla bilmədi: \\2."),
        rule("Unknown error\\.?", "Naməlum xəta."),
    };
    // clang-format on
    return table;
}

}  // namespace

// No rule matches these texts as they stand, so inUsersLanguage() returns them in English. The
// reference stays valid for callers, since the list is static.
const QStringList& designTexts()
{
    static const QStringList texts = {QStringLiteral("Error saving attachment."), QStringLiteral("Unable to write to "),
                                      QStringLiteral("Already connected.")};
    return texts;
}

QString inUsersLanguage(const QString& text)
{
    // The search ends at the first match, so a new rule that is narrower than an existing one has
    // to be placed before it.
    for (const Rule& r : rules()) {
        const QRegularExpressionMatch m = r.english.match(text);
        if (!m.hasMatch())
            continue;
        QString out = r.azerbaijani;
        // Counting down keeps \1 from eating the start of a number such as \10, though the present
        // templates go no higher than \3. A rule without groups has a last index of 0 and skips
        // the loop.
        for (int i = m.lastCapturedIndex(); i >= 1; --i) {
            // The rule for fields is recognised by the opening of its group, so rewording that
            // group means changing the test below as well. With it, "password" becomes "Parol";
            // through reason() it would stay English.
            QString part = m.captured(i);
            // A field's name and a reason of the system's are words of the program too.
            part = r.english.pattern().contains(QLatin1String("(user name|password")) ? field(part) : reason(part);
            // For "Could not connect to host:110: Connection refused." the first pass puts
            // "bağlantı rədd edildi" in place of \2 and the second puts "host:110", unchanged, in
            // place of \1.
            out.replace(QStringLiteral("\\%1").arg(i), part);
        }
        // The reason may have brought its own full stop.
        out.replace(QStringLiteral(".."), QStringLiteral("."));
        // An unknown reason such as "Disk quota exceeded." keeps its stop, and the template for
        // opening a file adds another after \2; the replacement above leaves one.
        return out;
    }
    // Texts already in Azerbaijani that no rule lists also end here, so callers can pass them
    // without checking the language first.
    return text;
}

}  // namespace zarvo::desktop
