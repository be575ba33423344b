// The country and city lists: any bytes, with or without a byte-order mark.

#include "desktop/WordList.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QStringList lines = zarvo::windows::decodeWordList(QByteArrayView(bytes, qsizetype(size)));
    qsizetype total = 0;
    for (const QString& line : lines) {
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            std::abort();
        total += line.size();
    }
    // Never more characters than bytes, never more lines than bytes.
    if (total > qsizetype(size) || lines.size() > qsizetype(size))
        std::abort();
    return 0;
}
