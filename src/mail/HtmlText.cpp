#include "mail/HtmlText.h"

#include <gumbo.h>
#include <QStringList>
#include <cstdlib>
#include <utility>

namespace zarvo::mail {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// How much of the UTF-8 HTML the parser gets (see MaxHtmlWork). The estimate stays above the
// parser's work: every "<" before a letter counts as an element still open for every byte after
// it, and a tag's attributes as the spaces, slashes and quotes from the tag's "<" to the ">" that
// ends it, where a ">" inside a quoted value ends nothing, as in the parser.
qsizetype parseableLength(const QByteArray& html)
{
    // An attribute costs the parser a name comparison with each one before it, a character a
    // check of the open elements: about this many times less.
    constexpr qint64 AttributeWeight = 16;
    const qsizetype size = qMin(html.size(), MaxHtmlBytes);
    qint64 work = 0;
    qint64 tags = 0;
    qint64 attributes = -1;  // in a tag: the attributes so far; -1 outside
    char quote = 0;
    bool afterEquals = false;
    qsizetype i = 0;
    for (; i < size && work <= MaxHtmlWork; ++i) {
        const char c = html[i];
        work += tags;
        if (c == '<' && i + 1 < size
            && (isAsciiLetter(html[i + 1]) || (html[i + 1] == '/' && i + 2 < size && isAsciiLetter(html[i + 2])))) {
            ++tags;
            if (attributes < 0)
                attributes = 0;
        }
        if (attributes < 0)
            continue;
        if (isHtmlSpace(c) || c == '/' || c == '"' || c == '\'') {
            ++attributes;
            work += AttributeWeight * attributes;
        }
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (afterEquals && (c == '"' || c == '\'')) {
            quote = c;
        } else if (c == '>') {
            attributes = -1;
        }
        if (c == '=')
            afterEquals = true;
        else if (!isHtmlSpace(c))
            afterEquals = false;
    }
    // Never inside a UTF-8 sequence.
    while (i < html.size() && i > 0 && (uchar(html[i]) & 0xC0) == 0x80)
        --i;
    return i;
}

// The parser's memory, freed in one go afterwards: gumbo frees a tree recursively, one level of
// the C stack for each level of nesting, and a hostile part nests tens of thousands deep.
class ParserMemory {
public:
    ParserMemory() = default;
    ParserMemory(const ParserMemory&) = delete;
    ParserMemory& operator=(const ParserMemory&) = delete;
    ~ParserMemory()
    {
        while (head_.next != &head_) {
            Block* b = head_.next;
            unlink(b);
            std::free(b);
        }
    }

    static void* allocate(void* self, size_t size)
    {
        auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (!b)
            std::abort();  // as gumbo's own allocator does: it cannot go on without memory
        auto* memory = static_cast<ParserMemory*>(self);
        b->prev = &memory->head_;
        b->next = memory->head_.next;
        b->next->prev = b;
        memory->head_.next = b;
        return b + 1;
    }

    static void release(void*, void* pointer)
    {
        if (!pointer)
            return;
        Block* b = static_cast<Block*>(pointer) - 1;
        unlink(b);
        std::free(b);
    }

private:
    struct alignas(16) Block {
        Block* prev;
        Block* next;
    };
    static void unlink(Block* b)
    {
        b->prev->next = b->next;
        b->next->prev = b->prev;
    }
    Block head_{&head_, &head_};
};

bool isOneOf(GumboTag tag, std::initializer_list<GumboTag> tags)
{
    for (GumboTag t : tags) {
        if (t == tag)
            return true;
    }
    return false;
}

// Elements whose content is never text for the reader.
bool isHidden(GumboTag tag)
{
    return isOneOf(tag, {GUMBO_TAG_HEAD, GUMBO_TAG_TITLE, GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_TEMPLATE,
                         GUMBO_TAG_NOSCRIPT, GUMBO_TAG_OBJECT, GUMBO_TAG_IFRAME, GUMBO_TAG_SVG, GUMBO_TAG_MATH, GUMBO_TAG_SELECT,
                         GUMBO_TAG_TEXTAREA, GUMBO_TAG_XMP, GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES});
}

// Elements that leave a blank line around them.
bool isParagraph(GumboTag tag)
{
    return isOneOf(tag, {GUMBO_TAG_P, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6,
                         GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_PRE, GUMBO_TAG_HR});
}

// Elements that begin and end a line.
bool isBlock(GumboTag tag)
{
    return isOneOf(
        tag, {GUMBO_TAG_DIV,     GUMBO_TAG_LI,      GUMBO_TAG_TR,      GUMBO_TAG_TABLE,   GUMBO_TAG_UL,      GUMBO_TAG_OL,
              GUMBO_TAG_DL,      GUMBO_TAG_DT,      GUMBO_TAG_DD,      GUMBO_TAG_SECTION, GUMBO_TAG_ARTICLE, GUMBO_TAG_HEADER,
              GUMBO_TAG_FOOTER,  GUMBO_TAG_NAV,     GUMBO_TAG_ASIDE,   GUMBO_TAG_ADDRESS, GUMBO_TAG_FORM,    GUMBO_TAG_CENTER,
              GUMBO_TAG_CAPTION, GUMBO_TAG_TBODY,   GUMBO_TAG_THEAD,   GUMBO_TAG_TFOOT,   GUMBO_TAG_FIGURE,  GUMBO_TAG_FIGCAPTION,
              GUMBO_TAG_MAIN,    GUMBO_TAG_DETAILS, GUMBO_TAG_SUMMARY, GUMBO_TAG_FIELDSET});
}

QString attribute(const GumboElement& element, const char* name)
{
    const GumboAttribute* a = gumbo_get_attribute(&element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

class Converter {
public:
    QString run(const GumboNode* root)
    {
        walk(root, 0);
        closeLink();
        return finish();
    }

private:
    void walk(const GumboNode* node, int depth)
    {
        switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
            children(node->v.document.children, depth);
            break;
        case GUMBO_NODE_ELEMENT:
            if (depth < MaxHtmlDepth)
                element(node, depth);
            break;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            // The parser's own prompt for an <isindex> is no text of the mail.
            if (!(node->parse_flags & GUMBO_INSERTION_FROM_ISINDEX))
                textString(QString::fromUtf8(node->v.text.text));
            break;
        case GUMBO_NODE_COMMENT:
        case GUMBO_NODE_TEMPLATE:
            break;
        }
    }

    void children(const GumboVector& nodes, int depth)
    {
        for (unsigned i = 0; i < nodes.length; ++i)
            walk(static_cast<const GumboNode*>(nodes.data[i]), depth + 1);
    }

    void element(const GumboNode* node, int depth)
    {
        const GumboElement& e = node->v.element;
        const GumboTag tag = e.tag;
        if (isHidden(tag) || e.tag_namespace != GUMBO_NAMESPACE_HTML || (node->parse_flags & GUMBO_INSERTION_FROM_ISINDEX))
            return;
        if (tag == GUMBO_TAG_BR) {
            lineBreak();
        } else if (tag == GUMBO_TAG_IMG || tag == GUMBO_TAG_IMAGE) {
            const QString alt = attribute(e, "alt").simplified();
            if (!alt.isEmpty())
                textString(alt);
        } else if (isParagraph(tag)) {
            blockBreak(true);
            pre_ += tag == GUMBO_TAG_PRE ? 1 : 0;
            children(e.children, depth);
            pre_ -= tag == GUMBO_TAG_PRE ? 1 : 0;
            blockBreak(true);
        } else if (isBlock(tag)) {
            blockBreak(false);
            if (tag == GUMBO_TAG_LI)
                out_ += QStringLiteral("• ");
            children(e.children, depth);
            blockBreak(false);
        } else if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
            if (!atLineStart())
                pendingSpace_ = true;
            children(e.children, depth);
        } else if (tag == GUMBO_TAG_A) {
            closeLink();
            // A copy the parser made to carry a link on past a block (as browsers do) is the
            // same link: its address is shown once.
            const bool copy =
                node->parse_flags & (GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT | GUMBO_INSERTION_ADOPTION_AGENCY_CLONED);
            if (!copy) {
                href_ = attribute(e, "href").trimmed();
                linkText_ = out_.size();
                linkTextStart_ = -1;
            }
            children(e.children, depth);
            if (!copy)
                closeLink();
        } else {
            children(e.children, depth);
        }
    }

    void text(QChar c)
    {
        if (c == QChar(0xA0))
            c = QLatin1Char(' ');  // a no-break space is spacing like any other here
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

    // After a link's text, its address, unless the text already says it or there is nothing to
    // visit (a place on the page, a script).
    void closeLink()
    {
        if (linkText_ < 0)
            return;
        const QString shown = linkTextStart_ >= 0 ? out_.mid(linkTextStart_).trimmed() : QString();
        const QString href = std::exchange(href_, QString());
        linkText_ = -1;
        linkTextStart_ = -1;
        QString address = href;
        if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
            address = address.mid(7);
        const bool script = href.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive)
                            || href.startsWith(QLatin1String("vbscript:"), Qt::CaseInsensitive)
                            || href.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
        if (!address.isEmpty() && !script && !address.startsWith(QLatin1Char('#')) && shown != address && shown != href) {
            textString(shown.isEmpty() ? address : QStringLiteral(" (") + address + QLatin1Char(')'));
        }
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

    QString out_;
    bool pendingSpace_ = false;
    int pre_ = 0;
    QString href_;
    qsizetype linkText_ = -1;
    qsizetype linkTextStart_ = -1;
};

}  // namespace

QString htmlToText(const QString& html, bool* cut)
{
    // A character is at most three bytes of UTF-8 here (a surrogate pair is four for two).
    const QByteArray utf8 = html.left(MaxHtmlBytes).toUtf8();
    qsizetype length = parseableLength(utf8);
    const bool wasCut = length < utf8.size() || html.size() > MaxHtmlBytes;
    if (cut)
        *cut = wasCut;
    // A cut inside a tag would leave its "<" or "</" as text: the text ends before the tag.
    const qsizetype open = wasCut && length > 0 ? utf8.lastIndexOf('<', length - 1) : -1;
    if (open >= 0 && open > utf8.lastIndexOf('>', length - 1))
        length = open;
    ParserMemory memory;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParserMemory::allocate;
    options.deallocator = &ParserMemory::release;
    options.userdata = &memory;
    options.max_errors = 0;  // the parse errors are not read: keep none
    const GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), size_t(length));
    return Converter().run(output->document);
}

}  // namespace zarvo::mail
