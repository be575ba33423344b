/*
 * Builds the program's windows into one Forms struct and takes them down in exactly the reverse
 * order, so the main window is first to come and last to go.
 */
#include "app/Forms.h"

#include "app/ShortcutRouter.h"
#include "windows/AccessibleNames.h"
#include "windows/Main.h"
#include "windows/Unit7.h"
#include "windows/about.h"
#include "windows/adduser.h"
#include "windows/getmail.h"
#include "windows/profile.h"
#include "windows/sendmail.h"
#include "windows/sendnews.h"

#include <QApplication>

namespace zarvo::windows {

Forms* createForms()
{
    auto* forms = new Forms;
    // The constructor gets the struct while its window pointers are still null, Form1 included, so
    // it can keep the struct but not reach a window through it.
    forms->Form1 = new TForm1(forms);
    forms->Form3 = new TForm3;
    forms->Form4 = new TForm4;
    forms->Form6 = new TForm6;
    forms->Form8 = new TForm8;
    forms->Form5 = new TForm5;
    forms->Form7 = new TForm7;
    forms->Form2 = new TForm2;
    new ShortcutRouter(forms->Form1);
    // The list holds just the widgets that exist at this call, so it has to follow the last
    // window.
    describeWindows(QApplication::topLevelWidgets());
    return forms;
}

void destroyForms(Forms* forms)
{
    if (!forms)
        return;
    // The other windows may still reach the main window while they go.
    delete forms->Form2;
    delete forms->Form7;
    delete forms->Form5;
    delete forms->Form8;
    delete forms->Form6;
    delete forms->Form4;
    delete forms->Form3;
    delete forms->Form1;
    delete forms;
}

}  // namespace zarvo::windows
