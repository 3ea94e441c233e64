// Automatic answering or forwarding after a delay.
#include "app/delay_answer.h"

#include "app/call.h"
#include "app/phone.h"
#include "app/phone_window.h"

CDelayAnswer::CDelayAnswer(const CCall& call, const wxString& target, int seconds)
    : CWorkerTimer(seconds), m_serial(call.GetSerial()), m_target(target)
{
}

void CDelayAnswer::OnTick()
{
    CPhone* phone = GetPhone();
    CCall* call = phone ? phone->FindCallBySerial(m_serial) : nullptr;
    // Answered, rejected or ended meanwhile: nothing to do.
    if (!call || !phone->RemoveWaitingCall(call))
        return;
    if (IPhoneWindow* window = phone->GetWindow())
        window->SelectCall(call);
    if (m_target.empty())
        call->Accept();
    else
        call->TransferOrQueue(m_target);
}
