#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace zarvo::app {

// One running program per user and program folder. A second start finds the first through a
// local socket, asks it to show its main window and ends; the first emits showRequested.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString serverName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // A socket in the user's private runtime folder, named after the program folder.
    static QString serverNameFor(const QString& programDir);

    // True when a running instance answered and was asked to show itself.
    bool signalRunning();
    // Becomes the running instance; a socket left behind by a crashed one is replaced.
    bool listen();

signals:
    void showRequested();

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace zarvo::app
