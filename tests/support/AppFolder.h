#pragma once

#include "portal/Endpoints.h"
#include "store/IniFile.h"
#include "support/Files.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace zarvo::test {

// From now on the program reaches the built-in endpoints with the test's changes. It trusts
// the test CA that signed the fixture servers' certificates, as a portal build trusts its own,
// and finds the portal's web pages on loopback (portalPages()).
void setEndpoints(const std::function<void(portal::Endpoints&)>& change);

// A temporary folder the program takes for its own: desktop::exePath() points into it, and it
// holds the word lists the add-contact dialog reads as it is created. The settings file and
// the contact list are read and written here.
class AppFolder {
public:
    AppFolder();

    // The folder was made and the word lists copied into it.
    bool isValid() const { return valid_; }

    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.filePath(relative); }
    QString iniFile() const;   // Zarvo.ini
    QString listFile() const;  // userlist.zv
    store::IniFile ini() const;

    // One of the program's own files (relative to assets/) at the same place here, with the
    // folders it needs.
    bool copyAsset(const QString& relative) const;

private:
    QTemporaryDir dir_;
    bool valid_ = false;
};

}  // namespace zarvo::test
