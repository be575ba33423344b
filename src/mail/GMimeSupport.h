#pragma once

// Private helpers of the message code around GMime; not for use outside src/mail.

#include <QByteArray>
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

// Text in the named charset to Unicode. An unknown or broken label, or bytes that are not
// valid in it, fall back to UTF-8 when the bytes are valid UTF-8, else to windows-1252.
QString toUnicode(const QByteArray& bytes, const char* charset);

// Format options for what goes on the wire: CRLF line ends.
GMimeFormatOptions* wireFormat();

}  // namespace zarvo::mail::gmime
