// The program's application object.
#include "app/phone_app.h"

bool CPhoneApp::OnInit()
{
    return CPhoneBase::OnInit();
}

int CPhoneApp::OnExit()
{
    CPhoneBase::OnExit();
    return 0;
}
