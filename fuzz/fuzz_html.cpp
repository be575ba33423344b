// HTML to text, the reader's view of a stranger's HTML part: no crash, no hang, and text no
// longer than a fixed multiple of the HTML (the parser's copies of a link or its own prompts
// must not multiply what the sender wrote).

#include "mail/HtmlText.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(size));
    bool cut = true;
    const QString text = zarvo::mail::htmlToText(html, &cut);
    if (text.size() > 2 * qsizetype(size) + 16) {
        std::fprintf(stderr, "broken: %lld characters of text from %zu bytes of HTML\n", qlonglong(text.size()), size);
        std::abort();
    }
    if (cut) {
        std::fprintf(stderr, "broken: %zu bytes cut, far below the bounds\n", size);
        std::abort();
    }
    if (text.contains(QLatin1Char('\r')) || text.startsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\n'))) {
        std::fprintf(stderr, "broken: carriage return or an empty first or last line\n");
        std::abort();
    }
    return 0;
}
