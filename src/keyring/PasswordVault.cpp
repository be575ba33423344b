#include "keyring/PasswordVault.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QTimer>
#include <optional>

namespace zarvo::keyring {

namespace {

bool& silent()
{
    static bool s = false;
    return s;
}

// Runs the job and waits for it within the bound; its error, or nothing when it was too late.
std::optional<QKeychain::Error> run(QKeychain::Job* job)
{
    if (silent()) {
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
    // A locked keyring whose unlocking was declined may report a write it never made: only a
    // password that reads back counts as kept (else the settings file would lose it).
    const Found back = read(key);
    return back.outcome == Outcome::Done && back.password == password ? Outcome::Done : Outcome::Unavailable;
}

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

PasswordVault::Outcome PasswordVault::remove(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(service());
    job->setKey(key);
    return outcomeOf(run(job));
}

}  // namespace zarvo::keyring
