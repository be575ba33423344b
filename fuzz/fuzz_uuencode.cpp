// The uuencode scanner of plain messages, and its line coder: any line decodes without harm,
// and every encoded line decodes back to its bytes.

#include "FuzzSupport.h"
#include "mail/MailMessage.h"
#include "mail/MessageReader.h"
#include "mail/Uuencode.h"

#include <cstdlib>

using namespace zarvo::mail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    zarvo::fuzz::setUp();
    const QByteArray data(reinterpret_cast<const char*>(bytes), qsizetype(size));

    // One line as the decoder sees it.
    const QByteArray firstLine = data.left(data.indexOf('\n'));
    QByteArray decoded;
    if (uu::decodeLine(firstLine, decoded) && decoded.size() > 63)
        std::abort();
    QByteArray name;
    if (uu::isBegin(firstLine, name) && name.trimmed().isEmpty())
        std::abort();

    // Encoding round trip on up to 45 bytes.
    const QByteArray chunk = data.left(uu::BytesPerLine);
    QByteArray back;
    if (!uu::decodeLine(uu::encodeLine(chunk.constData(), int(chunk.size())), back) || back != chunk)
        std::abort();

    // The scanner, through the message decoder as the reader runs it.
    {
        MailMessage message;
        message.LoadFromBytes("From: a@b.example\r\nSubject: uu\r\n\r\n" + data);
        // The files, then a text too long for the memo as a file of its own and the note of it.
        if (message.Parts().size() > MaxMimeParts + 2)
            std::abort();
        for (const MessagePart& part : message.Parts()) {
            if (part.fileName.contains(QLatin1Char('/')) || part.fileName == QLatin1String("..") || part.fileName.isEmpty())
                std::abort();
        }
    }
    if (zarvo::fuzz::tempFileCount() != 0)
        std::abort();
    return 0;
}
