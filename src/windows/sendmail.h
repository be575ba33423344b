#pragma once

#include "platform/desktop/Skin.h"
#include "platform/mail/MailMessage.h"
#include "platform/mail/SmtpClient.h"

#include <QWidget>

class QLineEdit;

namespace zarvo::windows {

// The compose window.
class TForm6 : public QWidget {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);

    QLineEdit* Edit1 = nullptr;  // To

    mail::MailMessage& mail() { return mail_; }

    desktop::Skin skin;  // made active by its openers

private:
    mail::MailMessage mail_;
    mail::SmtpClient smtp_;
};

}  // namespace zarvo::windows
