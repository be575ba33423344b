#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace zarvo::mail {

// Overwrites the bytes in place and empties the array (its buffer stays until the array goes). A
// copy shared with another array is only let go: writing to it would first make a new copy and
// leave the old bytes as they were.
void wipe(QByteArray& bytes);

// A protocol line that carries a secret ("PASS ...", an AUTH answer): built in one buffer of the
// right size (appending never moves it and leaves an old copy behind), overwritten when it goes.
class SecretBytes {
public:
    SecretBytes(std::initializer_list<QByteArrayView> parts);
    explicit SecretBytes(QByteArray&& bytes) : bytes_(std::move(bytes)) {}
    ~SecretBytes() { wipe(bytes_); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

}  // namespace zarvo::mail
