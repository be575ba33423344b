#pragma once

#include "desktop/Skin.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace zarvo::windows {

class MainWindow;

// The add-contact dialog. Created once, hidden; the main window's add-contact image opens it.
// A good entry becomes a contact section in the settings file, a row at the end of the main
// window's contact list and a line at the end of the contact-list file.
class AddContactDialog : public QWidget {
    Q_OBJECT
public:
    explicit AddContactDialog(QWidget* parent = nullptr);

    desktop::Skin skin;  // no file of its own: the opener copies the main window's

    // Opens for a new contact of the main window's list: its skin, the name fields empty,
    // picture "0" (the preview keeps its last picture), the notice hidden.
    void openBlank(MainWindow* main);

private:
    void loadWordLists();
    void showChosenPicture();
    void updateAddButton();
    void addContact();
    void hideNotice();

    // The duplicate test: the name is a contact already (letter case counted).
    bool check() const;
    // Writes the contact's section and appends its row to the main window's list.
    void saveContact();

    void buildMainGroup();
    void buildDetailsGroup();
    void buildNotice();
    QComboBox* comboBox(const char* name, QWidget* parent, QRect geometry);
    QLabel* label(const char* name, const QString& text, QWidget* parent, QRect geometry);
    // The notice panel over the name fields, with its two lines.
    void showNotice(const QString& line1, const QString& line2);
    // Why the fields cannot be stored as they are, as the notice's two lines; empty when they can.
    QStringList refusal() const;

    QPointer<MainWindow> main_;

    QGroupBox* nameGroup = nullptr;
    QLabel* nameLabel = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLabel* emailLabel = nullptr;
    QLineEdit* emailEdit = nullptr;
    QLabel* emailNote = nullptr;

    QGroupBox* detailsGroup = nullptr;
    QLabel* countryLabel = nullptr;
    QComboBox* countryCombo = nullptr;
    QLabel* cityLabel = nullptr;
    QComboBox* cityCombo = nullptr;
    QLabel* ageLabel = nullptr;
    QComboBox* ageCombo = nullptr;
    QLabel* genderLabel = nullptr;
    QComboBox* genderCombo = nullptr;
    QLabel* pictureLabel = nullptr;
    QComboBox* pictureCombo = nullptr;
    QLabel* picturePreview = nullptr;

    QPushButton* addButton = nullptr;

    QWidget* noticePanel = nullptr;
    QLabel* noticeLine1 = nullptr;
    QLabel* noticeLine2 = nullptr;
    QPushButton* noticeOkButton = nullptr;

    QTimer* addButtonTimer = nullptr;
};

}  // namespace zarvo::windows
