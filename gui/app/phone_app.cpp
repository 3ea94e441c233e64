// The program's application object.
#include "app/phone_app.h"

#include <chrono>

#include "foundation/worker_thread.h"

bool CPhoneApp::OnInit()
{
    return CPhoneBase::OnInit();
}

int CPhoneApp::OnExit()
{
    CPhoneBase::OnExit();
    // A web transfer still running must end before the toolkit and the TLS
    // library go; transfers give up well within this.
    WaitForRunningJobs(std::chrono::seconds(5));
    return 0;
}
