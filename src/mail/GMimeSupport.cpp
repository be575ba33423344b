#include "mail/GMimeSupport.h"

#include <QStringDecoder>
#include <mutex>

namespace zarvo::mail::gmime {

void ensureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

namespace {

bool isUtf8Label(const char* charset)
{
    return !charset || !*charset || g_ascii_strcasecmp(charset, "utf-8") == 0
        || g_ascii_strcasecmp(charset, "utf8") == 0 || g_ascii_strcasecmp(charset, "us-ascii") == 0
        || g_ascii_strcasecmp(charset, "ascii") == 0;
}

bool convert(const QByteArray& bytes, const char* charset, QString& out)
{
    iconv_t cd = g_mime_iconv_open("UTF-8", charset);
    if (cd == (iconv_t)-1)
        return false;
    // g_mime_iconv_strndup gives up (NULL) on bytes that are not valid in the charset.
    CString utf8(g_mime_iconv_strndup(cd, bytes.constData(), size_t(bytes.size())));
    g_mime_iconv_close(cd);
    if (!utf8)
        return false;
    out = QString::fromUtf8(utf8.get());
    return true;
}

}  // namespace

QString toUnicode(const QByteArray& bytes, const char* charset)
{
    ensureInitialised();
    QString out;
    if (!isUtf8Label(charset) && convert(bytes, charset, out))
        return out;
    QStringDecoder utf8(QStringDecoder::Utf8);
    out = utf8.decode(bytes);
    if (!utf8.hasError())
        return out;
    if (convert(bytes, "windows-1252", out))
        return out;
    return QString::fromLatin1(bytes);
}

GMimeFormatOptions* wireFormat()
{
    ensureInitialised();
    static GMimeFormatOptions* options = [] {
        GMimeFormatOptions* o = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
        return o;
    }();
    return options;
}

}  // namespace zarvo::mail::gmime
