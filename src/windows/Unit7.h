#pragma once

#include "platform/desktop/Skin.h"
#include "platform/mail/MailMessage.h"
#include "platform/mail/SmtpClient.h"

#include <QWidget>

namespace zarvo::windows {

// The send-file window.
class TForm7 : public QWidget {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);

    mail::MailMessage& mail() { return mail_; }

    desktop::Skin skin;  // made active by its opener

private:
    mail::MailMessage mail_;
    mail::SmtpClient smtp_;
};

}  // namespace zarvo::windows
