#include "mail/HtmlText.h"

#include <QHash>
#include <QStringList>

namespace zarvo::mail {

namespace {

char32_t namedEntity(QStringView name)
{
    static const QHash<QString, char32_t> entities{
        {"amp", U'&'},      {"lt", U'<'},        {"gt", U'>'},       {"quot", U'"'},   {"apos", U'\''},  {"nbsp", U'\u00A0'},
        {"copy", U'©'},     {"reg", U'®'},       {"trade", U'™'},    {"hellip", U'…'}, {"mdash", U'—'},  {"ndash", U'–'},
        {"laquo", U'«'},    {"raquo", U'»'},     {"lsquo", U'‘'},    {"rsquo", U'’'},  {"ldquo", U'“'},  {"rdquo", U'”'},
        {"bdquo", U'„'},    {"bull", U'•'},      {"middot", U'·'},   {"euro", U'€'},   {"pound", U'£'},  {"yen", U'¥'},
        {"cent", U'¢'},     {"deg", U'°'},       {"times", U'×'},    {"divide", U'÷'}, {"sect", U'§'},   {"para", U'¶'},
        {"shy", U'\u00AD'}, {"zwnj", U'\u200C'}, {"zwj", U'\u200D'}, {"iexcl", U'¡'},  {"iquest", U'¿'}, {"ccedil", U'ç'},
        {"Ccedil", U'Ç'},   {"ouml", U'ö'},      {"Ouml", U'Ö'},     {"uuml", U'ü'},   {"Uuml", U'Ü'},   {"auml", U'ä'},
        {"Auml", U'Ä'},     {"eacute", U'é'},    {"Eacute", U'É'},   {"egrave", U'è'}, {"agrave", U'à'}, {"aacute", U'á'},
        {"iacute", U'í'},   {"oacute", U'ó'},    {"uacute", U'ú'},   {"ntilde", U'ñ'}, {"szlig", U'ß'},  {"scaron", U'š'},
        {"Scaron", U'Š'},
    };
    return entities.value(name.toString(), 0);
}

// Tags that begin and end a block of text, and those that also leave a blank line around them.
bool isBlock(QStringView tag)
{
    static const QStringList blocks{"div",     "li",      "tr",     "table",  "ul",     "ol",         "dl",      "dt",   "dd",
                                    "section", "article", "header", "footer", "nav",    "aside",      "address", "form", "center",
                                    "caption", "tbody",   "thead",  "tfoot",  "figure", "figcaption", "main"};
    return blocks.contains(tag);
}

bool isParagraph(QStringView tag)
{
    static const QStringList paragraphs{"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "hr"};
    return paragraphs.contains(tag);
}

// Elements whose content is never text for the reader.
bool isHidden(QStringView tag)
{
    static const QStringList hidden{"head", "template", "noscript", "object", "iframe", "svg", "math", "select"};
    return hidden.contains(tag);
}

// Elements whose content is raw text up to their end tag: a "<" inside is no markup.
bool isRawText(QStringView tag)
{
    static const QStringList raw{"script", "style", "title", "textarea", "xmp"};
    return raw.contains(tag);
}

class Converter {
public:
    explicit Converter(const QString& html) : in_(html) {}

    QString run()
    {
        while (pos_ < in_.size()) {
            const QChar c = in_[pos_];
            if (c == QLatin1Char('<'))
                markup();
            else if (c == QLatin1Char('&'))
                entity();
            else
                text(c), ++pos_;
        }
        closeLink();
        return finish();
    }

private:
    void text(QChar c)
    {
        if (hidden_ > 0)
            return;
        if (pre_ == 0
            && (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
                || c == QLatin1Char('\f'))) {
            pendingSpace_ = true;
            return;
        }
        if (c == QLatin1Char('\r'))
            return;
        if (c == QLatin1Char('\n')) {
            lineBreak();
            return;
        }
        if (pendingSpace_ && !atLineStart())
            out_ += QLatin1Char(' ');
        pendingSpace_ = false;
        out_ += c;
        if (linkText_ >= 0 && linkTextStart_ < 0)
            linkTextStart_ = out_.size() - 1;
    }

    void textString(const QString& s)
    {
        for (QChar c : s)
            text(c);
    }

    bool atLineStart() const { return out_.isEmpty() || out_.endsWith(QLatin1Char('\n')); }

    void lineBreak()
    {
        pendingSpace_ = false;
        out_ += QLatin1Char('\n');
    }

    // At most one blank line between blocks; nothing at the very start.
    void blockBreak(bool blank)
    {
        pendingSpace_ = false;
        if (out_.isEmpty())
            return;
        while (out_.endsWith(QLatin1Char(' ')))
            out_.chop(1);
        if (!out_.endsWith(QLatin1Char('\n')))
            out_ += QLatin1Char('\n');
        if (blank && !out_.endsWith(QLatin1String("\n\n")))
            out_ += QLatin1Char('\n');
    }

    void entity()
    {
        // Entity names are short: look no further, so a text full of "&" stays one pass.
        const qsizetype near = QStringView(in_).mid(pos_ + 1, 12).indexOf(QLatin1Char(';'));
        const qsizetype semi = near < 0 ? -1 : pos_ + 1 + near;
        if (semi < 0) {
            text(QLatin1Char('&'));
            ++pos_;
            return;
        }
        const QStringView name = QStringView(in_).mid(pos_ + 1, semi - pos_ - 1);
        char32_t code = 0;
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
            code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                code = ok ? 0xFFFD : 0;
        } else {
            code = namedEntity(name);
        }
        if (code == 0) {
            text(QLatin1Char('&'));
            ++pos_;
            return;
        }
        pos_ = semi + 1;
        if (code == 0xA0)
            code = U' ';
        textString(QString::fromUcs4(&code, 1));
    }

    void markup()
    {
        if (QStringView(in_).mid(pos_, 4) == QLatin1String("<!--")) {
            const qsizetype end = in_.indexOf(QLatin1String("-->"), pos_ + 4);
            pos_ = end < 0 ? in_.size() : end + 3;
            return;
        }
        const qsizetype end = tagEnd(pos_ + 1);
        if (end < 0) {
            pos_ = in_.size();  // an unclosed tag at the end: markup, not text
            return;
        }
        const QStringView tag = QStringView(in_).mid(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        if (tag.isEmpty() || tag[0] == QLatin1Char('!') || tag[0] == QLatin1Char('?'))
            return;
        const bool closing = tag[0] == QLatin1Char('/');
        qsizetype i = closing ? 1 : 0;
        qsizetype nameEnd = i;
        while (nameEnd < tag.size() && (tag[nameEnd].isLetterOrNumber() || tag[nameEnd] == QLatin1Char('-')))
            ++nameEnd;
        const QString name = tag.mid(i, nameEnd - i).toString().toLower();
        const QStringView attributes = tag.mid(nameEnd);
        element(name, closing, attributes);
    }

    // The ">" that ends a tag, skipping quoted attribute values.
    qsizetype tagEnd(qsizetype from) const
    {
        QChar quote;
        for (qsizetype i = from; i < in_.size(); ++i) {
            const QChar c = in_[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                return i;
            }
        }
        return -1;
    }

    void element(const QString& name, bool closing, QStringView attributes)
    {
        if (isRawText(name)) {
            if (!closing) {
                const qsizetype end = in_.indexOf(QStringLiteral("</") + name, pos_, Qt::CaseInsensitive);
                const qsizetype close = end < 0 ? -1 : tagEnd(end + 2);
                pos_ = close < 0 ? in_.size() : close + 1;
            }
            return;
        }
        if (isHidden(name)) {
            if (closing)
                hidden_ = qMax(0, hidden_ - 1);
            else if (!attributes.trimmed().endsWith(QLatin1Char('/')))
                ++hidden_;
            return;
        }
        if (hidden_ > 0)
            return;
        if (name == QLatin1String("br")) {
            lineBreak();
        } else if (isParagraph(name)) {
            blockBreak(true);
            if (name == QLatin1String("pre"))
                pre_ = qMax(0, pre_ + (closing ? -1 : 1));
        } else if (isBlock(name)) {
            blockBreak(false);
            if (name == QLatin1String("li") && !closing)
                out_ += QStringLiteral("• ");
        } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
            if (!closing && !atLineStart())
                pendingSpace_ = true;
        } else if (name == QLatin1String("a")) {
            closeLink();
            if (!closing) {
                href_ = attribute(attributes, QStringLiteral("href")).trimmed();
                linkText_ = out_.size();
                linkTextStart_ = -1;
            }
        } else if (name == QLatin1String("img") && !closing) {
            const QString alt = attribute(attributes, QStringLiteral("alt")).simplified();
            if (!alt.isEmpty())
                textString(alt);
        }
    }

    // After a link's text, its address, unless the text already says it or there is nothing to
    // visit (a place on the page, a script).
    void closeLink()
    {
        if (linkText_ < 0)
            return;
        const QString shown = linkTextStart_ >= 0 ? out_.mid(linkTextStart_).trimmed() : QString();
        QString address = href_;
        if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
            address = address.mid(7);
        const bool script = href_.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive)
                            || href_.startsWith(QLatin1String("vbscript:"), Qt::CaseInsensitive)
                            || href_.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
        if (!address.isEmpty() && !script && !address.startsWith(QLatin1Char('#')) && shown != address && shown != href_) {
            textString(shown.isEmpty() ? address : QStringLiteral(" (") + address + QLatin1Char(')'));
        }
        linkText_ = -1;
        linkTextStart_ = -1;
        href_.clear();
    }

    static QString decodeEntities(const QString& value)
    {
        if (!value.contains(QLatin1Char('&')))
            return value;
        Converter c(value);
        c.pre_ = 1;
        while (c.pos_ < c.in_.size()) {
            if (c.in_[c.pos_] == QLatin1Char('&'))
                c.entity();
            else
                c.out_ += c.in_[c.pos_++];
        }
        return c.out_;
    }

    static QString attribute(QStringView attributes, const QString& wanted)
    {
        qsizetype i = 0;
        while (i < attributes.size()) {
            while (i < attributes.size() && (attributes[i].isSpace() || attributes[i] == QLatin1Char('/')))
                ++i;
            const qsizetype nameStart = i;
            while (i < attributes.size() && !attributes[i].isSpace() && attributes[i] != QLatin1Char('=')
                   && attributes[i] != QLatin1Char('/'))
                ++i;
            const QString name = attributes.mid(nameStart, i - nameStart).toString().toLower();
            while (i < attributes.size() && attributes[i].isSpace())
                ++i;
            QString value;
            if (i < attributes.size() && attributes[i] == QLatin1Char('=')) {
                ++i;
                while (i < attributes.size() && attributes[i].isSpace())
                    ++i;
                if (i < attributes.size() && (attributes[i] == QLatin1Char('"') || attributes[i] == QLatin1Char('\''))) {
                    const QChar quote = attributes[i++];
                    const qsizetype close = attributes.indexOf(quote, i);
                    const qsizetype stop = close < 0 ? attributes.size() : close;
                    value = attributes.mid(i, stop - i).toString();
                    i = stop + 1;
                } else {
                    const qsizetype start = i;
                    while (i < attributes.size() && !attributes[i].isSpace())
                        ++i;
                    value = attributes.mid(start, i - start).toString();
                }
            }
            if (name == wanted)
                return decodeEntities(value);
            if (name.isEmpty())
                ++i;
        }
        return {};
    }

    QString finish()
    {
        QStringList lines = out_.split(QLatin1Char('\n'));
        QStringList kept;
        for (QString& line : lines) {
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
            if (line.isEmpty() && (kept.isEmpty() || kept.last().isEmpty()))
                continue;
            kept << line;
        }
        while (!kept.isEmpty() && kept.last().isEmpty())
            kept.removeLast();
        return kept.join(QLatin1Char('\n'));
    }

    const QString& in_;
    qsizetype pos_ = 0;
    QString out_;
    bool pendingSpace_ = false;
    int hidden_ = 0;
    int pre_ = 0;
    QString href_;
    qsizetype linkText_ = -1;
    qsizetype linkTextStart_ = -1;
};

}  // namespace

QString htmlToText(const QString& html) { return Converter(html).run(); }

}  // namespace zarvo::mail
