/*
 * Builds a two-part MIME message by joining strings. Text and file name go in unescaped, so the
 * text must not contain a "--b" boundary line.
 */
#include "support/Messages.h"

namespace zarvo::test {

QByteArray messageWithFile(const QByteArray& headers, const QByteArray& text, const QByteArray& fileName,
                           const QByteArray& content)
{
    QByteArray raw = headers
                     + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                       "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                     + text + "\r\n--b\r\nContent-Type: application/octet-stream; name=\"" + fileName
                     + "\"\r\nContent-Disposition: attachment; filename=\"" + fileName
                     + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray encoded = content.toBase64();
    // 58 bytes encode to 80 characters, giving lines of 76 and 4; empty content adds none.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        raw += encoded.mid(i, 76) + "\r\n";
    return raw + "--b--\r\n";
}

}  // namespace zarvo::test
