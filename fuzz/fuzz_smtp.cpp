// The SMTP client against a server whose every byte is the fuzz input: greeting, EHLO or HELO,
// AUTH LOGIN when offered, the envelope (pipelined when offered), DATA, QUIT.

#include "FuzzSupport.h"
#include "mail/MailMessage.h"
#include "mail/SmtpClient.h"
#include "mail/Timeouts.h"

#include <cstdlib>

using namespace zarvo::mail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    zarvo::fuzz::setUp();
    zarvo::fuzz::ReplayServer& server = zarvo::fuzz::serveInput(bytes, size);
    {
        SmtpClient smtp;
        smtp.setHost(QStringLiteral("127.0.0.1"));
        smtp.setPort(server.port());
        smtp.setUsername("ali+zarvo.example");
        smtp.setPassword("gizli-parol");
        if (zarvo::fuzz::run(smtp.Connect()).empty()) {
            MailMessage mail;
            mail.SetFrom(QStringLiteral("ali@zarvo.example"));
            mail.SetRecipients(QStringLiteral("vali@zarvo.example, \"Leyla\" <leyla@zarvo.example>"));
            mail.SetSubject(QStringLiteral("Salam"));
            mail.SetBody({QStringLiteral("Salam!"), QStringLiteral(".noqte")});
            (void)zarvo::fuzz::run(smtp.SendMessage(mail));
            (void)zarvo::fuzz::run(smtp.SendMessage(mail));
            (void)zarvo::fuzz::run(smtp.Disconnect());
        }
        server.endConnection();
    }
    QCoreApplication::processEvents();
    return 0;
}
