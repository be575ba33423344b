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

    // Opens for the main window's picture: the stored picture shown (one that cannot be loaded
    // is reported, and the dialog still opens so that the user can choose another), the path
    // field empty.
    void openFor(TForm1* main);

private:
    void GetSettings();
    void SaveSettings();
    void faylClick();
    void Button1Click();

    QPointer<TForm1> main_;
    // A stored picture that cannot be loaded is reported the first time only, not at every opening.
    QString reportedStoredPicture_;

    ClickImage* foto = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* fayl = nullptr;
    QPushButton* Button1 = nullptr;
};

}  // namespace zarvo::windows
