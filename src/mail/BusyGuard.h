#pragma once

#include "mail/MailError.h"

namespace zarvo::mail {

// One operation talks to a server at a time. Callers serialise whole sequences with a lock;
// this catches a caller that forgot, before its commands mix into another's conversation.
class BusyGuard {
public:
    explicit BusyGuard(bool& flag) : flag_(flag)
    {
        if (flag_)
            throw MailError(QStringLiteral("The mail connection is busy."));
        flag_ = true;
    }
    ~BusyGuard() { flag_ = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    bool& flag_;
};

}  // namespace zarvo::mail
