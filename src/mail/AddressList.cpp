/*
 * Turns an address text into name and address pairs in three passes: the text is cut at its
 * separators, each piece loses a group prefix, and the rest is read as one of several notations.
 * Quotes and escapes stay in place until the last pass, because the earlier ones need them to tell
 * a separator from plain text. No input is reported as an error: a piece that fits no other
 * notation becomes the address.
 */
#include "mail/AddressList.h"

namespace zarvo::mail {

namespace {

// Removes one pair of surrounding double quotes and the backslash escapes inside them.
QString unquote(QString s)
{
    s = s.trimmed();
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"'))) {
        QString out;
        // A backslash right before the closing quote has nothing to escape and stays as text: "a\"
        // gives a\, while "a\"b" gives a"b.
        for (qsizetype i = 1; i + 1 < s.size(); ++i) {
            if (s[i] == QLatin1Char('\\') && i + 2 < s.size())
                ++i;
            out += s[i];
        }
        return out;
    }
    return s;
}

// Index of the first `ch` outside quotes, parentheses and (optionally) angle brackets, or -1.
qsizetype findOutside(const QString& s, QChar ch, bool skipAngles)
{
    bool quoted = false;
    int parens = 0;
    bool angle = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (quoted) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (parens > 0) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('('))
                ++parens;
            else if (c == QLatin1Char(')'))
                --parens;
            continue;
        }
        // Tested before the state changes, so a search for "<" or "(" finds the opening character
        // itself. With skipAngles a colon inside <...>, as in an IPv6 domain literal, does not
        // count.
        if (c == ch && !(skipAngles && angle))
            return i;
        if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char('('))
            parens = 1;
        else if (c == QLatin1Char('<'))
            angle = true;
        else if (c == QLatin1Char('>'))
            angle = false;
    }
    return -1;
}

// An unclosed quote or parenthesis runs to the end of the text, so separators after it no longer
// cut. There is at least one piece, and "a@b;" gives two, the second empty; parseAddressList skips
// the blank ones.
QList<QString> splitPieces(const QString& text)
{
    QList<QString> pieces;
    QString current;
    bool quoted = false;
    int parens = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            current += c;
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                current += text[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (parens > 0) {
            current += c;
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                current += text[++i];
            else if (c == QLatin1Char('('))
                ++parens;
            else if (c == QLatin1Char(')'))
                --parens;
            continue;
        }
        if (c == QLatin1Char(',') || c == QLatin1Char(';')) {
            pieces << current;
            current.clear();
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char('('))
            parens = 1;
        current += c;
    }
    pieces << current;
    return pieces;
}

Address parsePiece(QString piece)
{
    Address a;
    const qsizetype open = findOutside(piece, QLatin1Char('<'), false);
    if (open >= 0) {
        // Without a closing ">" the length of -1 takes the rest of the piece; text after a ">" is
        // ignored.
        const qsizetype close = piece.indexOf(QLatin1Char('>'), open + 1);
        a.address = piece.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
        a.name = unquote(piece.left(open));
        return a;
    }
    // A bare address; "addr (Full Name)" keeps the comment as the display name.
    const qsizetype paren = findOutside(piece, QLatin1Char('('), false);
    if (paren >= 0) {
        // The last ")" keeps a nested comment whole. In "a@b (Full Name)" paren is 4 and close 14,
        // so the name is the nine characters between. Without a ")" the comment is dropped.
        const qsizetype close = piece.lastIndexOf(QLatin1Char(')'));
        if (close > paren)
            a.name = piece.mid(paren + 1, close - paren - 1).trimmed();
        piece = piece.left(paren) + (close > paren ? piece.mid(close + 1) : QString());
    }
    // "Big Bug bb@bug.example": a name, then the address without its angle brackets.
    const QString bare = piece.trimmed();
    const qsizetype space = bare.lastIndexOf(QLatin1Char(' '));
    const QString last = bare.mid(space + 1);
    const QString name = bare.left(space);
    // A name from a comment wins over this split. The quote test keeps "john doe"@x.example in one
    // piece, since its last space lies inside the quotes; a second "@" before the space also
    // prevents the split.
    if (space > 0 && a.name.isEmpty() && last.contains(QLatin1Char('@')) && !last.contains(QLatin1Char('"'))
        && !name.contains(QLatin1Char('@'))) {
        a.name = unquote(name);
        a.address = last;
        return a;
    }
    a.address = unquote(piece);
    return a;
}

}  // namespace

QList<Address> parseAddressList(const QString& text)
{
    QList<Address> result;
    for (QString piece : splitPieces(text)) {
        // "team: a@b, c@d;" arrives here as "team: a@b", " c@d" and a blank, so only the first
        // piece has a prefix to cut.
        const qsizetype colon = findOutside(piece, QLatin1Char(':'), true);
        if (colon >= 0)
            piece = piece.mid(colon + 1);
        if (piece.trimmed().isEmpty())
            continue;
        Address a = parsePiece(piece);
        // "<>" gives neither part and is dropped, but a piece with only a name is kept with an
        // empty address.
        if (!a.address.isEmpty() || !a.name.isEmpty())
            result << a;
    }
    return result;
}

}  // namespace zarvo::mail
