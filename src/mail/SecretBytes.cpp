#include "mail/SecretBytes.h"

namespace zarvo::mail {

void wipe(QByteArray& bytes)
{
    if (bytes.isDetached()) {
        // Through a volatile pointer, so that the compiler keeps the stores to a buffer about to go.
        volatile char* p = bytes.data();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            p[i] = 0;
    }
    bytes.truncate(0);
}

SecretBytes::SecretBytes(std::initializer_list<QByteArrayView> parts)
{
    qsizetype size = 0;
    for (QByteArrayView part : parts)
        size += part.size();
    bytes_.reserve(size);
    for (QByteArrayView part : parts)
        bytes_.append(part);
}

}  // namespace zarvo::mail
