/*
 * Lets one thread write a file while others read it through descriptors of their own. The sink
 * collects incoming bytes, writes and flushes them in large pieces, and only then raises the
 * shared size; readers sleep on that size and read up to it. The writer has to call publish()
 * after its last write and before finish(), or the held tail is missing when readers see the end.
 */
#include "mail/ArrivingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <cerrno>
#include "platform/PosixFiles.h"

namespace zarvo::mail {

// The size never shrinks, so a reader may rely on a count it was given. Waiters are notified after
// the lock is released, so they do not wake only to block on it.
void ArrivingFile::grow(qint64 size)
{
    {
        std::lock_guard lock(mutex_);
        size_ = qMax(size_, size);
    }
    changed_.notify_all();
}

void ArrivingFile::finish()
{
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

void ArrivingFile::abort()
{
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
    }
    changed_.notify_all();
}

qint64 ArrivingFile::waitBeyond(qint64 pos)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return aborted_ || finished_ || size_ > pos; });
    // An abort hides even bytes that have already arrived. The lower bound of 0 covers a pos past
    // the end of a finished file.
    return aborted_ ? 0 : qMax<qint64>(0, size_ - pos);
}

qint64 ArrivingFile::waitEnd()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return aborted_ || finished_; });
    return aborted_ ? 0 : size_;
}

bool ArrivingFile::atEnd(qint64 pos) const
{
    std::lock_guard lock(mutex_);
    return aborted_ || (finished_ && size_ <= pos);
}

bool ArrivingFile::aborted() const
{
    std::lock_guard lock(mutex_);
    return aborted_;
}

bool ArrivingFile::finished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

// Keeps references to the file and the arrival, which must outlive the sink. Only the sink is
// opened here; the file must already be open for writing.
ArrivalSink::ArrivalSink(QFile& file, ArrivingFile& arrival, std::function<void(qint64)> onProgress)
    : file_(file)
    , arrival_(arrival)
    , onProgress_(std::move(onProgress))
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool ArrivalSink::publish()
{
    if (!held_.isEmpty()) {
        // The flush comes before grow(): readers use another descriptor and cannot see bytes still
        // in QFile's buffer.
        if (file_.write(held_) != held_.size() || !file_.flush())
            return false;
        held_.resize(0);  // keeps its memory for the next piece
    }
    arrival_.grow(file_.pos());
    return true;
}

QString ArrivalSink::failureText() const
{
    // Qt's text for a full disk may be "Unknown error": the room left tells it plainly.
    const QStorageInfo volume(QFileInfo(file_.fileName()).absolutePath());
    // Less than 512 KiB free, two pieces, counts as a full disk.
    if (volume.isValid() && volume.bytesAvailable() < 2 * PublishBytes)
        return QStringLiteral("Müvəqqəti qovluqda (%1) boş yer qalmayıb: məktub saxlanıla bilmədi.")
            .arg(QDir::toNativeSeparators(QFileInfo(file_.fileName()).absolutePath()));
    return QStringLiteral("Məktub müvəqqəti fayla yazıla bilmədi: %1").arg(file_.errorString());
}

qint64 ArrivalSink::writeData(const char* data, qint64 size)
{
    held_.append(data, size);
    received_ += size;
    // With writes of 100 KiB, the third publishes 300 KiB and the sixth the next 300; a seventh
    // stays held until publish() is called. Progress counts held bytes too.
    if (held_.size() >= PublishBytes && !publish()) {
        setErrorString(file_.errorString());
        return -1;
    }
    if (onProgress_)
        onProgress_(received_);
    return size;
}

ArrivingReader::ArrivingReader(const QString& path, ArrivingFile& arrival) : arrival_(arrival)
{
    // A failed open leaves fd_ at -1: isValid() tells it, and each read then fails.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    open(QIODevice::ReadOnly);
}

ArrivingReader::~ArrivingReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

qint64 ArrivingReader::readData(char* data, qint64 maxSize)
{
    if (fd_ < 0)
        return -1;
    const qint64 available = arrival_.waitBeyond(pos_);
    if (available == 0)
        return arrival_.aborted() ? -1 : 0;
    ssize_t n;
    do {
        // pread takes its own offset and asks for no more than has been published. Getting nothing
        // here is therefore an error, not the end.
        n = ::pread(fd_, data, size_t(qMin(available, maxSize)), pos_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return -1;
    pos_ += n;
    return n;
}

}  // namespace zarvo::mail
