#pragma once

#include <QtGlobal>
#include <chrono>
#include <cstddef>

namespace zarvo::mail {

// Every wait of the mail clients is bounded by one of these, each bound on the whole of what it
// names: bytes that trickle in never extend a wait beyond it. Tests shorten them.
//
//   connect      the TCP connection is open
//   reply        one reply line, from the start of its wait to its end; also the longest silence
//                inside a multi-line reply
//   write        the longest stall of a write (no byte taken)
//   minimumRate  a multi-line reply, a write and a paced operation (listing, opening a message,
//                sending) may last longer than `reply`/`write` only while their bytes move at
//                least this fast on average: they end by reply (or write, for a send) + the bytes
//                moved / minimumRate
//   signIn       the whole sign-in: connection, greeting, encryption, capabilities, login
//   tick         the whole new-mail tick: the old connection's goodbye, the sign-in (tried
//                twice), the count
//   earlyAnswer  the first answer to commands written before the greeting; a server that sends
//                none this soon gets a normal sign-in instead
struct Timeouts {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds reply{60000};
    std::chrono::milliseconds write{60000};
    qint64 minimumRate = 512;  // bytes per second
    std::chrono::milliseconds signIn{120000};
    std::chrono::milliseconds tick{150000};
    std::chrono::milliseconds earlyAnswer{5000};
};

Timeouts& timeouts();

// Exit ends the program within ExitBound, whatever waits on a server (counted again once the
// user has closed a box it showed); a send still running gets SendAtExit of it to finish.
inline constexpr std::chrono::milliseconds ExitBound{3000};
inline constexpr std::chrono::milliseconds SendAtExit{2000};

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
// One "RETR" on disk: twice the size "LIST" announced (line ends and dot-stuffing cannot double
// it) plus a margin; where the server announced none, the fixed cap.
inline constexpr qint64 MessageMarginBytes = 4 * 1024;
inline constexpr qint64 MaxMessageBytes = qint64(4) * 1024 * 1024 * 1024;
qint64 messageBound(qint64 announcedSize);

}  // namespace zarvo::mail
