// The bookkeeping every engine-bound control shares: its engine handle and its handler.
#pragma once

// C: the command interface, H: its event interface. GUI thread.
template <typename C, typename H>
class TImpControl : public C {
public:
    TImpControl(unsigned long handle, H* handler) : m_handle(handle) { SetHandlerImpl(handler); }

    void Release() override { delete this; }
    long SetHandler(H* handler) override
    {
        SetHandlerImpl(handler);
        return 0;
    }

    unsigned long GetHandle() const { return m_handle; }
    H* GetHandler() const { return m_handler; }

    // The one do-nothing handler of H: a control always has a handler to call.
    static H& DefaultHandler()
    {
        static H handler;
        return handler;
    }

protected:
    void SetHandlerImpl(H* handler) { m_handler = handler ? handler : &DefaultHandler(); }

    unsigned long m_handle;
    H* m_handler;
};
