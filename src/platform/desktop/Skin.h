#pragma once

#include <QString>

class QWidget;

namespace zarvo::desktop {

// The window skin: a Qt style sheet "skin.qss" inside the zip archive SkinFile. A relative
// SkinFile resolves against SkinDir when set, else the executable's directory. A missing
// archive leaves the plain look, silently.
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

private:
    QWidget* window_;
    QString skinFile_;
    QString skinDir_;
    bool active_ = false;
};

inline constexpr const char* DefaultSkinFile = "Skins\\Opera_Standard.zip";

}  // namespace zarvo::desktop
