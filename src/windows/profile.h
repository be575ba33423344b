#pragma once

#include "desktop/Skin.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zarvo::windows {

class ClickImage;
class TForm1;

// The profile picture dialog: the user picks a picture file; "OK" stores its path as "Foto"
// and shows the picture in the main window at once.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    desktop::Skin skin;  // made active by its opener

    // The window whose picture "OK" sets; its opener sets it.
    void setMainWindow(TForm1* main) { main_ = main; }

    void GetSettings();
    void SaveSettings();
    void faylClick();
    void Button1Click();

private:
    QPointer<TForm1> main_;
    // A stored picture that cannot be loaded is reported the first time only, not at every opening.
    QString reportedStoredPicture_;

    ClickImage* foto = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* fayl = nullptr;
    QPushButton* Button1 = nullptr;

    friend class TForm1;  // fotoClick clears the path field
};

}  // namespace zarvo::windows
