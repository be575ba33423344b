#pragma once

#include <QString>

class QWidget;

namespace zarvo::desktop {

// The window skin: a Qt style sheet "skin.qss" inside the zip archive SkinFile. A relative
// SkinFile resolves against SkinDir when set, else the executable's directory ("\" is taken
// as "/"). A missing archive, or one without skin.qss, leaves the plain look, silently, and
// the skin stays inactive. Activating an active skin changes nothing; deactivating puts the
// window's own style sheet back.
class Skin {
public:
    explicit Skin(QWidget* window, QString skinFile = {});

    QString SkinFile() const { return skinFile_; }
    void setSkinFile(const QString& f) { skinFile_ = f; }
    QString SkinDir() const { return skinDir_; }
    void setSkinDir(const QString& d) { skinDir_ = d; }
    bool Active() const { return active_; }
    void setActive(bool on);
    void copyFrom(const Skin& other);  // SkinFile and SkinDir

    // The archive SkinFile names, as an absolute path.
    QString archivePath() const;

private:
    QWidget* window_;
    QString skinFile_;
    QString skinDir_;
    bool active_ = false;
    QString ownStyleSheet_;
};

inline constexpr const char* DefaultSkinFile = "Skins\\Opera_Standard.zip";

// The text of skin.qss in the archive, or a null string when there is none. Read once per
// archive (and again only when the file changes), as every window asks for the same one.
QString readSkinStyleSheet(const QString& archivePath);

}  // namespace zarvo::desktop
