// SetRecipients: any text of addresses.

#include "mail/AddressList.h"
#include "mail/MailMessage.h"

#include <cstdlib>

// Decodes arbitrary bytes as recipient text and aborts, which the fuzzer records as a crash, when
// the resulting list breaks a rule below.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(size));
    zarvo::mail::MailMessage message;
    message.SetRecipients(text);
    const auto& list = message.Recipients();
    // Text of 3 UTF-16 units allows at most 3 entries; empty text must give none.
    if (list.size() > text.size())
        std::abort();
    for (const auto& a : list) {
        if (a.address.isEmpty() && a.name.isEmpty())
            std::abort();
        if (a.address.size() > text.size() || a.name.size() > text.size())
            std::abort();
    }
    // The message must hold exactly what a direct parse of the same text returns, in the same
    // order.
    if (zarvo::mail::parseAddressList(text) != list)
        std::abort();
    return 0;
}
