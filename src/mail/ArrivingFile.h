#pragma once

#include <QIODevice>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>

class QFile;

namespace zarvo::mail {

// How far a file that one thread writes has got, for threads that read it meanwhile: a reader
// waits for bytes that have not arrived yet. Thread-safe.
class ArrivingFile {
public:
    void grow(qint64 size);  // the bytes before size are there to read
    void finish();           // no more bytes will come
    void abort();            // stop: waiting readers see the end at once
    // Blocks until there are bytes beyond pos, the end or an abort; returns how many bytes
    // there are beyond pos (0 at the end or after an abort).
    qint64 waitBeyond(qint64 pos);
    // Blocks until the end or an abort; the final size (0 after an abort).
    qint64 waitEnd();
    // True at the end: finished (or aborted) and nothing beyond pos. Never blocks.
    bool atEnd(qint64 pos) const;
    bool aborted() const;
    bool finished() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    qint64 size_ = 0;
    bool finished_ = false;
    bool aborted_ = false;
};

// What RETR writes into: the message file, published to an ArrivingFile in pieces of
// PublishBytes (so readers wake up rarely) and counted for progress.
class ArrivalSink : public QIODevice {
public:
    static constexpr qint64 PublishBytes = 256 * 1024;
    ArrivalSink(QFile& file, ArrivingFile& arrival, std::function<void(qint64)> onProgress);
    // Writes what is held and publishes it; false when the file refused it.
    bool publish();
    qint64 received() const { return received_; }
    // Why the file refused the bytes, in the user's words; a full disk named as such.
    QString failureText() const;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    QFile& file_;
    ArrivingFile& arrival_;
    std::function<void(qint64)> onProgress_;
    QByteArray held_;
    qint64 received_ = 0;
};

// Reads an arriving file from its start, waiting for bytes that have not come yet.
class ArrivingReader : public QIODevice {
public:
    ArrivingReader(const QString& path, ArrivingFile& arrival);
    ~ArrivingReader() override;
    bool isSequential() const override { return true; }
    bool isValid() const { return fd_ >= 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int fd_ = -1;
    ArrivingFile& arrival_;
    qint64 pos_ = 0;
};

}  // namespace zarvo::mail
