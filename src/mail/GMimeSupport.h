#pragma once

// Private helpers of the message code around GMime; not for use outside src/mail.

#include <QByteArray>
#include <QList>
#include <QString>
// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include <memory>

namespace zarvo::mail::gmime {

void ensureInitialised();

struct ObjectUnref {
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T>
using Ref = std::unique_ptr<T, ObjectUnref>;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using CString = std::unique_ptr<char, GFree>;

// Text in the named charset to Unicode. A byte that is not valid in that charset becomes one
// U+FFFD; the rest of the text keeps the charset. No label, "us-ascii" or an unknown label:
// UTF-8 when the bytes are valid UTF-8, else windows-1251 for mostly-Cyrillic bytes and
// windows-1254 (Azerbaijani and Turkish Latin) otherwise.
QString toUnicode(const QByteArray& bytes, const char* charset);

// Base64 that keeps a last group without its "=" padding. After padding, the data goes on only
// where a line of base64 follows; anything else (a list's footer, a signature) ends it.
QByteArray decodeBase64(const QByteArray& encoded);

struct DecodeOptions {
    // Lines that close one of the multiparts around the part ("--boundary--"): a line beginning
    // so ends the content even with more after it ("--b-->"), and what follows is no part of it.
    QList<QByteArray> closingLines;
    // Text for reading: base64 that is plainly not base64 (words, punctuation, 8-bit bytes) is
    // taken as it stands, as other mail programs show it.
    bool text = false;
};
// Writes a part's decoded content (base64 by decodeBase64's rules); false when a stream fails.
bool writeDecoded(GMimeDataWrapper* content, GMimeStream* out, const DecodeOptions& options = {});

// Rewrites each "B" encoded-word as the same bytes in "Q" form. GMime joins adjacent words of
// one charset before decoding, which loses everything after a "=" padding in "B" words.
QByteArray mergeableEncodedWords(const QByteArray& raw);
// A raw (possibly folded) header value with encoded-words, as text.
QString decodeHeaderText(const QByteArray& raw);

// The first mailbox's address, looking into groups; empty when there is none.
QString firstAddress(InternetAddressList* list);

// Format options for what goes on the wire: CRLF line ends.
GMimeFormatOptions* wireFormat();

}  // namespace zarvo::mail::gmime
