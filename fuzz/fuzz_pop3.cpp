// The POP3 client against a server whose every byte is the fuzz input: greeting, CAPA, login,
// STAT, a header listing (pipelined or not, as the CAPA says), LIST, RETR, UIDL, DELE, QUIT.
// The client reads single-line and dot-terminated replies through the line channel.

#include "FuzzSupport.h"
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"
#include "mail/Timeouts.h"

#include <algorithm>
#include <cstdlib>

using namespace zarvo::mail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    zarvo::fuzz::setUp();
    zarvo::fuzz::ReplayServer& server = zarvo::fuzz::serveInput(bytes, size);
    {
        Pop3Client pop;
        pop.setHost(QStringLiteral("127.0.0.1"));
        pop.setPort(server.port());
        pop.setUsername("ali+zarvo.example");
        pop.setPassword("gizli-parol");
        if (zarvo::fuzz::run(pop.Connect()).empty()) {
            int count = 3;
            (void)zarvo::fuzz::run([&]() -> QCoro::Task<> { count = co_await pop.MessageCount(); }());
            int rows = 0;
            (void)zarvo::fuzz::run(pop.FetchHeaders(1, std::clamp(count, 1, 250), [&](const HeaderRow&) { ++rows; }));
            if (rows > 250)
                std::abort();
            (void)zarvo::fuzz::run(pop.MessageSize(1));
            MailMessage message;
            (void)zarvo::fuzz::run(pop.FetchMessage(1, message));
            (void)zarvo::fuzz::run(pop.FetchHeader(2, message));
            (void)zarvo::fuzz::run(pop.UidList());
            (void)zarvo::fuzz::run(pop.Uid(1));
            (void)zarvo::fuzz::run(pop.DeleteMessage(1));
            (void)zarvo::fuzz::run(pop.Disconnect());
        }
        server.endConnection();
    }
    QCoreApplication::processEvents();
    if (zarvo::fuzz::tempFileCount() != 0)
        std::abort();
    return 0;
}
