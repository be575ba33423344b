#include "desktop/Sound.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>
#else
#include <canberra.h>
#endif

namespace zarvo::desktop {

namespace {

#ifdef Q_OS_WIN
// Windows plays the file itself without waiting (SND_ASYNC); each call stops the one before.
class SoundWorker {
public:
    static SoundWorker& instance()
    {
        static SoundWorker worker;
        return worker;
    }

    void play(const QString& path)
    {
        ::PlaySoundW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), nullptr,
                     SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
    }

    bool flush(std::chrono::milliseconds) { return true; }
};
#else
constexpr uint32_t SoundId = 1;

// libcanberra may connect to a sound server or open a device inside its calls; a worker
// thread makes them so the UI thread never waits on that. Requests keep their order, so a
// cancel always reaches the sound it is meant for. The worker and its context live for the
// whole process (never destroyed, so exit never waits on a stuck backend).
class SoundWorker {
public:
    static SoundWorker& instance()
    {
        static SoundWorker* worker = new SoundWorker;
        return *worker;
    }

    void play(QByteArray path)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(path));
            ++requested_;
        }
        wake_.notify_one();
    }

    bool flush(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        const auto target = requested_;
        return done_.wait_for(lock, timeout, [&] { return handled_ >= target; });
    }

private:
    SoundWorker()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        ca_context* ctx = nullptr;
        if (ca_context_create(&ctx) == CA_SUCCESS)
            ca_context_change_props(ctx, CA_PROP_APPLICATION_NAME, "ZARVO! Live", nullptr);
        for (;;) {
            QByteArray path;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !queue_.empty(); });
                path = std::move(queue_.front());
                queue_.pop_front();
            }
            if (ctx) {
                ca_context_cancel(ctx, SoundId);
                ca_context_play(ctx, SoundId, CA_PROP_MEDIA_FILENAME, path.constData(), CA_PROP_MEDIA_ROLE, "event",
                                CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr);
            }
            {
                std::lock_guard lock(mutex_);
                ++handled_;
            }
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<QByteArray> queue_;
    quint64 requested_ = 0;
    quint64 handled_ = 0;
};
#endif

struct Played {
    PlayedSound last;
    int count = 0;
};

Played& played()
{
    static Played p;
    return p;
}

}  // namespace

void PlaySoundAsync(const QString& fileName)
{
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(name));
    played().last = {fileName, path};
    ++played().count;
#ifdef Q_OS_WIN
    SoundWorker::instance().play(path);
#else
    SoundWorker::instance().play(QFile::encodeName(path));
#endif
}

int playedSoundCountForTesting() { return played().count; }

PlayedSound lastPlayedSoundForTesting() { return played().last; }

void clearPlayedSoundsForTesting() { played() = {}; }

bool flushSoundsForTesting(int timeoutMs) { return SoundWorker::instance().flush(std::chrono::milliseconds(timeoutMs)); }

}  // namespace zarvo::desktop
