#pragma once

namespace zarvo::windows {

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;

// The eight windows, created once in this order and kept for the life of the process.
// Windows reach each other through this (the main window's contact lookup fills the compose
// window's To field, the reader sets the main window's count label, ...).
struct Forms {
    TForm1* Form1 = nullptr;  // main window
    TForm3* Form3 = nullptr;  // about
    TForm4* Form4 = nullptr;  // add contact
    TForm6* Form6 = nullptr;  // compose
    TForm8* Form8 = nullptr;  // mail reader
    TForm5* Form5 = nullptr;  // news
    TForm7* Form7 = nullptr;  // send file
    TForm2* Form2 = nullptr;  // profile picture
};

// Creates the eight windows in order (each creation handler runs as it is created) and
// installs the application-wide shortcut routing. Ownership stays with the returned struct's
// caller through destroyForms.
Forms* createForms();
void destroyForms(Forms* forms);

}  // namespace zarvo::windows
