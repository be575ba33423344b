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

class TForm1;

// The add-contact dialog. Created once, hidden; the main window's iadduser image opens it.
// A good entry becomes a contact section in the settings file, a row at the end of the main
// window's contact list and a line at the end of the contact-list file.
class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);

    desktop::Skin skin;  // no file of its own: the opener copies the main window's

    // Opens for a new contact of the main window's list: its skin, the name fields empty,
    // picture "0" (the preview keeps its last picture), the notice hidden.
    void openBlank(TForm1* main);

private:
    void FormCreate();
    void fotoChange();
    void Timer1Timer();
    void TntButton1Click();
    void Button1Click();

    // The duplicate test: the name is a contact already (letter case counted).
    bool check() const;
    // Writes the contact's section and appends its row to the main window's list.
    void savesettings();

    void buildMainGroup();
    void buildDetailsGroup();
    void buildNotice();
    QComboBox* comboBox(const char* name, QWidget* parent, QRect geometry);
    QLabel* label(const char* name, const QString& text, QWidget* parent, QRect geometry);
    // The notice panel over the name fields, with its two lines.
    void showNotice(const QString& line1, const QString& line2);
    // Why the fields cannot be stored as they are, as the notice's two lines; empty when they can.
    QStringList refusal() const;

    QPointer<TForm1> main_;

    QGroupBox* TntGroupBox1 = nullptr;
    QLabel* TntLabel2 = nullptr;
    QLineEdit* ead = nullptr;
    QLabel* TntLabel1 = nullptr;
    QLineEdit* email = nullptr;
    QLabel* Label1 = nullptr;

    QGroupBox* TntGroupBox2 = nullptr;
    QLabel* TntLabel3 = nullptr;
    QComboBox* country = nullptr;
    QLabel* TntLabel4 = nullptr;
    QComboBox* city = nullptr;
    QLabel* age = nullptr;
    QComboBox* comboage = nullptr;
    QLabel* cins = nullptr;
    QComboBox* combocins = nullptr;
    QLabel* TntLabel5 = nullptr;
    QComboBox* foto = nullptr;
    QLabel* Image1 = nullptr;

    QPushButton* TntButton1 = nullptr;

    QWidget* TntPanel1 = nullptr;
    QLabel* TntLabel6 = nullptr;
    QLabel* TntLabel7 = nullptr;
    QPushButton* Button1 = nullptr;

    QTimer* Timer1 = nullptr;
};

}  // namespace zarvo::windows
