// The parse that runs while a message arrives: fed in random pieces from another thread, it
// gives exactly what parsing the finished file gives (sender, subject, text, attachment names
// and bytes), and leaves no temporary file behind.

#include "FuzzSupport.h"
#include "mail/ArrivingFile.h"
#include "mail/MailError.h"
#include "mail/MailMessage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace zarvo::mail;
using zarvo::fuzz::check;

namespace {

QStringList summary(const MailMessage& m)
{
    QStringList out{m.From(), m.Subject(), m.ReadableText()};
    for (const MessagePart& p : m.Parts()) {
        if (p.kind != MessagePart::Kind::Attachment)
            continue;
        QFile f(p.contentPath);
        check(f.open(QIODevice::ReadOnly), "attachment file unreadable");
        out << p.fileName + QLatin1Char(':')
                   + QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }
    return out;
}

// The text of the MailError the load throws; empty when it throws none.
template <typename Load>
QString failureOf(Load load)
{
    try {
        load();
    } catch (const MailError& e) {
        if (std::getenv("ZARVO_FUZZ_VERBOSE"))
            std::fprintf(stderr, "failure: %s\n", e.what());
        return e.text();
    }
    return {};
}

void writeAll(const QString& path, const QByteArray& content)
{
    QFile f(path);
    check(f.open(QIODevice::WriteOnly) && f.write(content) == content.size(), "cannot write the whole file");
}

}  // namespace

// The whole input is the message; the piece sizes (1 up to a bound from 1 to 64 KiB) follow
// from a hash of it, so the seeds are plain message files and every change to a message also
// moves where the pieces end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // The input files go in a folder of their own: the temporary folder holds only what the
    // parser makes.
    static const QString folder = [] {
        const QString dir = zarvo::fuzz::setUp() + QStringLiteral("/input");
        QDir().mkpath(dir);
        return dir;
    }();
    const QByteArray raw(reinterpret_cast<const char*>(bytes), qsizetype(size));
    quint32 state = quint32(qHash(raw, 0x5eed));
    const quint32 maxPiece = 1u << (state % 17);
    const QString wholePath = folder + QStringLiteral("/whole.eml");
    const QString arrivingPath = folder + QStringLiteral("/arriving.eml");
    writeAll(wholePath, raw);
    {
        // A message that cannot be read fails the same way both times, leaving it empty.
        MailMessage expected;
        const QString expectedError = failureOf([&] { expected.LoadFromFile(wholePath); });

        QFile out(arrivingPath);
        check(out.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the arriving file");
        ArrivingFile arrival;
        std::thread writer([&] {
            for (qsizetype at = 0; at < raw.size();) {
                state = state * 1664525u + 1013904223u;
                const qsizetype piece = qsizetype(1 + (state >> 8) % maxPiece);
                const QByteArray part = raw.mid(at, piece);
                check(out.write(part) == part.size() && out.flush(), "arriving write failed");
                at += part.size();
                arrival.grow(out.pos());
                if ((state & 3) == 0)
                    std::this_thread::yield();
            }
            arrival.finish();
        });
        MailMessage arrived;
        arrived.SetSubject(QStringLiteral("old"));
        const QString arrivedError = failureOf([&] { arrived.LoadArrivingFile(arrivingPath, arrival); });
        writer.join();
        check(arrivedError == expectedError, "arriving parse fails otherwise than the finished file's");
        check(summary(arrived) == summary(expected), "arriving parse differs from the finished file's");
        check(arrived.Parts().size() == expected.Parts().size(), "part count differs");
        check(arrived.Body() == expected.Body(), "body differs");
    }
    QFile::remove(wholePath);
    QFile::remove(arrivingPath);
    check(zarvo::fuzz::tempFileCount() == 0, "temporary file left behind");
    return 0;
}
