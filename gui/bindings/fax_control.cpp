// The answer to one fax offered by the remote side of a call.
#include "bindings/fax_control.h"

#include "bindings/engine_table.h"

long CFaxControl::Reject()
{
    return EngineApi().CallRejectFax(m_call);
}

long CFaxControl::Accept(const char* fileName, int mode)
{
    return EngineApi().CallAcceptFax(m_call, fileName, mode);
}
