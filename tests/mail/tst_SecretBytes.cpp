#include "mail/SecretBytes.h"

#include <QTest>

using namespace zarvo::mail;

// What carries the password on its way out leaves nothing readable behind it.
class TestSecretBytes : public QObject {
    Q_OBJECT

private slots:
    void wipeOverwritesInPlace()
    {
        QByteArray bytes("PASS gizli-parol\r\n");
        const char* buffer = bytes.constData();
        const qsizetype size = bytes.size();
        wipe(bytes);
        QVERIFY(bytes.isEmpty());
        QCOMPARE(bytes.constData(), buffer);  // the same buffer, still held by the array
        QCOMPARE(QByteArray(buffer, size), QByteArray(size, '\0'));
    }

    void sharedCopyLeftAsItIs()
    {
        const QByteArray other("gizli-parol");
        QByteArray bytes = other;
        wipe(bytes);
        QVERIFY(bytes.isEmpty());
        QCOMPARE(other, QByteArray("gizli-parol"));
    }

    void linePartsJoinedInOneBuffer()
    {
        const QByteArray password("gizli\0parol", 11);
        const SecretBytes line{"PASS ", password, "\r\n"};
        QCOMPARE(line.bytes(), QByteArray("PASS gizli\0parol\r\n", 18));
        QCOMPARE(line.bytes().capacity(), line.bytes().size());  // nothing grew (and moved) on the way
    }
};

QTEST_GUILESS_MAIN(TestSecretBytes)
#include "tst_SecretBytes.moc"
