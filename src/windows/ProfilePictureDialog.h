#pragma once

#include "desktop/Skin.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zarvo::windows {

class ClickImage;
class MainWindow;

// The profile picture dialog: the user picks a picture file; "OK" stores its path as "Foto"
// and shows the picture in the main window at once.
class ProfilePictureDialog : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePictureDialog(QWidget* parent = nullptr);

    desktop::Skin skin;  // made active by its opener

    // Opens for the main window's picture: the stored picture shown (one that cannot be loaded
    // is reported, and the dialog still opens so that the user can choose another), the path
    // field empty.
    void openFor(MainWindow* main);

private:
    void showStoredPicture();
    void storePicturePath();
    void chooseFile();
    void acceptPicture();

    QPointer<MainWindow> main_;
    // A stored picture that cannot be loaded is reported the first time only, not at every opening.
    QString reportedStoredPicture_;

    ClickImage* preview = nullptr;
    QLineEdit* pathEdit = nullptr;
    QPushButton* browseButton = nullptr;
    QPushButton* okButton = nullptr;
};

}  // namespace zarvo::windows
