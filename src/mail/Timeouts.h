#pragma once

#include <QtGlobal>
#include <chrono>
#include <cstddef>

namespace zarvo::mail {

// Every wait of the mail clients is bounded by one of these. Tests shorten them.
struct Timeouts {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds reply{60000};  // between bytes of one reply: a silent server fails
    std::chrono::milliseconds write{60000};
};

Timeouts& timeouts();

// The wait for the answer to a goodbye whose failure matters to nobody (Pop3Client's quiet
// disconnect); a few seconds, since a dead connection would otherwise hold the reply time-out.
std::chrono::milliseconds& goodbyeTimeout();

// Size bounds on what a server can make us hold in memory.
inline constexpr std::size_t MaxLineLength = 64 * 1024;           // one reply line
inline constexpr std::size_t MaxHeaderBytes = 4 * 1024 * 1024;    // a "TOP n 0" reply
inline constexpr std::size_t MaxMultilineInMemory = 1024 * 1024;  // CAPA, UIDL list, ...
inline constexpr std::size_t MaxUidListBytes = 32 * 1024 * 1024;  // "UIDL" of a huge mailbox
// Ids kept from one "UIDL" listing: each costs some 60 bytes, so millions of tiny lines would
// take gigabytes. Far beyond any real mailbox.
inline constexpr qsizetype MaxUidEntries = 500000;
inline constexpr qint64 MaxMessageBytes = qint64(4) * 1024 * 1024 * 1024;  // one "RETR", on disk

}  // namespace zarvo::mail
