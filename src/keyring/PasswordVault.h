#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

namespace zarvo::keyring {

// The account's password in the desktop's credential store, through QtKeychain: the freedesktop
// Secret Service (GNOME Keyring, KWallet) on Linux, the Credential Manager on Windows.
//
// Every call waits for the store at most timeout(), without taking user input meanwhile. Each
// call tells whether the store answered: Done and NotFound are answers; Unavailable is no
// service, one that refused (locked, and the user declined to unlock it), or one that did not
// answer in time. After a call that timed out, the rest of the run does without the store: a
// silent service costs one wait, not one per sign-in or sending. Without a session bus nothing
// is asked.
class PasswordVault {
public:
    enum class Outcome { Done, NotFound, Unavailable };
    struct Found {
        Outcome outcome = Outcome::Unavailable;
        QByteArray password;  // when Done
    };

    static Found read(const QString& key);
    // Done only once the password reads back as written.
    static Outcome write(const QString& key, const QByteArray& password);
    static Outcome remove(const QString& key);
    // Done where the store keeps what it is given (an entry of its own, written, read back and
    // taken out again); Unavailable otherwise.
    static Outcome probe();

    static std::chrono::milliseconds& timeout();  // 2 s
    // The entries' service name ("zarvo-live"); tests use one of their own.
    static QString& service();
    // As at the start of a run: the store is asked again after a time-out (tests).
    static void forgetSilence();
    // Off, no store is ever asked (tests that run the program on a desktop of their own).
    static void setEnabled(bool enabled);
};

}  // namespace zarvo::keyring
