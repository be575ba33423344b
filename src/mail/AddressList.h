#pragma once

#include <QList>
#include <QString>

namespace zarvo::mail {

struct Address {
    QString name;     // display name, may be empty
    QString address;  // local@domain

    friend bool operator==(const Address&, const Address&) = default;
};

// Splits an address text the way SetRecipients does: pieces separated by "," or ";" outside
// double quotes and parentheses; a group name (text before ":") is dropped; blank pieces add
// nothing; a piece is `Display Name <addr>` or a bare address (a "(comment)" becomes the name).
// "a@b, \"Name\" <c@d>; group: e@f;" -> a@b, Name <c@d>, e@f.
QList<Address> parseAddressList(const QString& text);

}  // namespace zarvo::mail
