// The program's entry: the toolkit runs the application object.
#include <wx/app.h>

#include "app/phone_app.h"
#include "foundation/assert_handler.h"

wxIMPLEMENT_APP_NO_MAIN(CPhoneApp);

int main(int argc, char** argv)
{
    InstallProgramAssertHandler();
    int result = wxEntry(argc, argv);
    // Handing the command line to the running instance is a normal end.
    return StartHandedOver() ? 0 : result;
}
