// Message decoding into fields and parts, the code the reader runs on every header listing and
// every opened message: no crash, bounded parts, safe attachment names, no temporary file left.

#include "FuzzSupport.h"
#include "mail/MailMessage.h"
#include "mail/MessageReader.h"
#include "mail/PlainFileName.h"

#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

using namespace zarvo::mail;
using zarvo::fuzz::check;

namespace {

void checkMessage(const MailMessage& message)
{
    // Each part read gives at most its text, its file and a note of a cut; one note more tells
    // what was left out.
    check(message.Parts().size() <= 3 * MaxMimeParts + 1, "part count bound");
    for (const QString& line : message.Body())
        check(!line.contains(QLatin1Char('\n')), "body line holds a line break");
    for (const MessagePart& part : message.Parts()) {
        if (part.kind == MessagePart::Kind::Text) {
            for (const QString& line : part.lines)
                check(!line.contains(QLatin1Char('\n')), "text line holds a line break");
            continue;
        }
        const QString& name = part.fileName;
        check(!name.isEmpty(), "empty file name");
        check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')), "folder in file name");
        check(name != QLatin1String(".") && name != QLatin1String(".."), "dot name");
        for (const QChar ch : name)
            check(ch.category() != QChar::Other_Control, "control character in file name");
        check(name.toUtf8().size() <= MaxFileNameBytes, "file name too long");
        check(part.ownsContent() && QFileInfo::exists(part.contentPath), "content file missing");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    zarvo::fuzz::setUp();
    const QByteArray raw(reinterpret_cast<const char*>(bytes), qsizetype(size));
    {
        MailMessage header;
        header.LoadFromBytes(raw, true);
        check(header.Parts().isEmpty() && header.Body().isEmpty(), "header-only load gave content");

        MailMessage message;
        message.LoadFromBytes(raw);
        checkMessage(message);
        check(message.From() == header.From() && message.Subject() == header.Subject(), "header differs from full load");
    }
    check(zarvo::fuzz::tempFileCount() == 0, "temporary file left behind");
    return 0;
}
