/*
 * Loads a text file and turns it into a list of its lines. ReadWordList reads the whole file into
 * memory and passes the bytes to decodeWordList, which has decodedText pick the encoding and then
 * cuts the text at its line breaks. No state is kept between calls.
 */
#include "desktop/WordList.h"

#include <QFile>
#include <QStringDecoder>
#include <stdexcept>

namespace zarvo::windows {

namespace {

QString decodedText(QByteArrayView bytes)
{
    auto encoding = QStringConverter::Utf8;
    qsizetype bom = 0;
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        bom = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        bom = 2;
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        bom = 3;
    }
    // The mark is taken off here, so the decoder must not look for another one.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes.sliced(bom));
}

}  // namespace

QStringList decodeWordList(QByteArrayView bytes)
{
    const QString text = decodedText(bytes);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        lines.append(text.sliced(start, end - start));
        // CR followed by LF is skipped as one break, while two equal breaks keep the empty line
        // between them: "a\r\nb" gives a, b and "a\n\nb" gives a, an empty line, b.
        if (end < size && text[end] == u'\r')
            ++end;
        if (end < size && text[end] == u'\n')
            ++end;
        start = end;
    }
    return lines;
}

QStringList ReadWordList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got even after a failure, so only this check tells a broken
    // read from a short file.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()).toStdString());
    return decodeWordList(bytes);
}

}  // namespace zarvo::windows
