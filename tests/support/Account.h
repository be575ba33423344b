#pragma once

#include <QByteArray>

// The account the clients sign in with in the scripted-server and TLS tests: a portal login
// ("user+domain") and a plain password, as the wire conversations spell them out.
namespace zarvo::test::account {

inline const QByteArray User = "ali+zarvo.example";
inline const QByteArray Password = "gizli-parol";

}  // namespace zarvo::test::account
