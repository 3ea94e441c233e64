// Conference membership.
#include "conference/conference.h"

#include "call/call.h"

int Conference::RemoveCall(Call* call)
{
    if (!call)
        return -2;
    call->LeaveConference();
    return 0;
}
