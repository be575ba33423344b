#include "keyring/PasswordVault.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <optional>

#ifdef ZARVO_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace zarvo::keyring {

namespace {

bool& silent()
{
    static bool s = false;
    return s;
}

bool& disabled()
{
    static bool d = false;
    return d;
}

// Without a session bus, asking would start one (D-Bus launches a bus for an X display that has
// none) and a keyring daemon with its prompts on it: a desktop without a bus has no keyring.
bool sessionBusThere()
{
#ifdef Q_OS_LINUX
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
#else
    return true;
#endif
}

#ifdef ZARVO_HAVE_KEYCHAIN
// Runs the job and waits for it within the bound; its error, or nothing when it was too late.
std::optional<QKeychain::Error> run(QKeychain::Job* job)
{
    if (silent() || disabled() || !sessionBusThere()) {
        delete job;
        return std::nullopt;
    }
    // Deletes itself once it finishes, also after a time-out when nobody waits for it any more.
    job->setAutoDelete(true);
    std::optional<QKeychain::Error> error;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&error, &loop](QKeychain::Job* done) {
        error = done->error();
        loop.quit();
    });
    QTimer::singleShot(PasswordVault::timeout(), &loop, &QEventLoop::quit);
    job->start();
    if (!error)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!error)
        silent() = true;
    return error;
}

PasswordVault::Outcome outcomeOf(std::optional<QKeychain::Error> error)
{
    if (!error)
        return PasswordVault::Outcome::Unavailable;
    switch (*error) {
    case QKeychain::NoError:
        return PasswordVault::Outcome::Done;
    case QKeychain::EntryNotFound:
        return PasswordVault::Outcome::NotFound;
    default:
        // No service, locked and not unlocked, refused, or broken: the settings file keeps it.
        return PasswordVault::Outcome::Unavailable;
    }
}

#endif

}  // namespace

std::chrono::milliseconds& PasswordVault::timeout()
{
    static std::chrono::milliseconds t{2000};
    return t;
}

QString& PasswordVault::service()
{
    static QString s = QStringLiteral("zarvo-live");
    return s;
}

void PasswordVault::forgetSilence() { silent() = false; }

void PasswordVault::setEnabled(bool enabled) { disabled() = !enabled; }

#ifdef ZARVO_HAVE_KEYCHAIN
PasswordVault::Found PasswordVault::read(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(service());
    job->setKey(key);
    QByteArray password;
    // Gone when this returns: a job that answers after the time-out finds nobody to tell.
    const QObject receiver;
    QObject::connect(job, &QKeychain::Job::finished, &receiver, [job, &password] {
        if (job->error() == QKeychain::NoError)
            password = job->binaryData();
    });
    const Outcome outcome = outcomeOf(run(job));
    return {outcome, outcome == Outcome::Done ? password : QByteArray()};
}

PasswordVault::Outcome PasswordVault::write(const QString& key, const QByteArray& password)
{
    auto* job = new QKeychain::WritePasswordJob(service());
    job->setKey(key);
    job->setBinaryData(password);
    if (outcomeOf(run(job)) != Outcome::Done)
        return Outcome::Unavailable;
    // Only a password that reads back counts as kept: the settings file lets go of it after this.
    const Found back = read(key);
    return back.outcome == Outcome::Done && back.password == password ? Outcome::Done : Outcome::Unavailable;
}

PasswordVault::Outcome PasswordVault::remove(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(service());
    job->setKey(key);
    return outcomeOf(run(job));
}

#else
// Built without QtKeychain: no store ever answers, and the settings file keeps the password.
PasswordVault::Found PasswordVault::read(const QString&) { return {}; }
PasswordVault::Outcome PasswordVault::write(const QString&, const QByteArray&) { return Outcome::Unavailable; }
PasswordVault::Outcome PasswordVault::remove(const QString&) { return Outcome::Unavailable; }
#endif

PasswordVault::Outcome PasswordVault::probe()
{
    // A locked keyring says "not found" to every question about an entry it cannot see: only a
    // write that reads back tells that it keeps what it is given.
    const QString key = QStringLiteral("probe");
    const Outcome outcome = write(key, "probe");
    if (outcome == Outcome::Done)
        remove(key);
    return outcome;
}

}  // namespace zarvo::keyring
