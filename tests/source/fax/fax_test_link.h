// Two fax terminals joined by T.38 IFP packets under a simulated clock: our
// gateway with its T.30 engine, or spandsp's T.38 terminal. Each step both
// advance the same number of sample periods and the packets sent during a
// step cross before the next one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include "fax/fax_chunk.h"
#include "fax/fax_log.h"
#include "fax/pointer_list.h"
#include "fax/t30_resolution.h"
#include "fax/t38_iaf.h"
#include "fax/t38_ifp.h"

#include "fax_test_log.h"

namespace fax_test {

using Bytes = std::vector<uint8_t>;

// The fax stream's step: 20 ms.
constexpr int kStep = 160;

// One side of a link.
class Terminal {
public:
    virtual ~Terminal() = default;
    // Advances n sample periods; false once the terminal has ended.
    virtual bool Step(int n) = 0;
    // A packet from the far end, in order.
    virtual void Deliver(const Bytes& packet) = 0;
    virtual bool Ended() const = 0;
    // Packets sent since the last call.
    std::vector<Bytes> TakeSent()
    {
        std::vector<Bytes> out;
        out.swap(sent_);
        return out;
    }

protected:
    std::vector<Bytes> sent_;
};

// A page as our receiver's callbacks saw it.
struct ReceivedPage {
    int twoDimensional = -1;
    t30_resolution resolution = t30_resolution::UNKNOWN;
    int number = 0;
    Bytes octets;
    bool closed = false;
};

// Our gateway over our IFP codec; packets leave through the IFP encoder.
class OurTerminal : public Terminal {
public:
    // Transmits `pages` (taken over) when given, else receives.
    OurTerminal(lnode* pages, const char* identifier, fax_log_func log = QuietUnlessAsked())
        : state_(std::make_unique<t38_iaf_state>())
    {
        t38_ifp_init(&ifp_, log, 1);
        t38_ifp_set_handlers(&ifp_, t38_iaf_data_process, t38_iaf_ind_process, t38_iaf_missing_process);
        t38_ifp_set_rx_user(&ifp_, state_.get());
        t38_ifp_set_tx_user(&ifp_, this);
        t38_ifp_set_tx(&ifp_, Send);
        transmit_ = pages != nullptr;
        initResult_ = t38_iaf_init(state_.get(), transmit_ ? T38_IAF_TRANSMIT : T38_IAF_RECEIVE, &ifp_, log, pages,
                                   identifier);
        if (!transmit_)
            t30rx_set_page_callbacks(&state_->t30.rx, this, OpenPage, WriteOctet, ClosePage);
    }
    ~OurTerminal() override
    {
        Done();
        t38_ifp_free(&ifp_);
    }

    bool Step(int n) override
    {
        if (ended_)
            return false;
        int out = 0;
        lastResult_ = transmit_ ? t38_iaf_tx(state_.get(), n, &out) : t38_iaf_rx(state_.get(), n, &out);
        if (lastResult_ < 0 || out == 0)
            ended_ = true;
        return !ended_;
    }
    void Deliver(const Bytes& packet) override
    {
        int r = t38_ifp_rx(&ifp_, rxSeq_++, packet.data(), static_cast<int>(packet.size()));
        if (r < 0)
            ++rejected_;
    }
    bool Ended() const override { return ended_; }

    // t38_iaf_done once; its two outputs.
    void Done()
    {
        if (done_)
            return;
        done_ = true;
        t38_iaf_done(state_.get(), &result_, &page_);
    }

    t38_iaf_state* State() { return state_.get(); }
    t38_ifp_state* Ifp() { return &ifp_; }
    int InitResult() const { return initResult_; }
    int LastResult() const { return lastResult_; }
    int Result() const { return result_; }
    int Page() const { return page_; }
    int Rejected() const { return rejected_; }
    const std::vector<ReceivedPage>& Pages() const { return pages_; }

private:
    static int Send(void* user, const uint8_t* octets, int length)
    {
        static_cast<OurTerminal*>(user)->sent_.emplace_back(octets, octets + length);
        return 0;
    }
    static int OpenPage(void* user, int twoDimensional, t30_resolution resolution, int page)
    {
        auto* self = static_cast<OurTerminal*>(user);
        ReceivedPage p;
        p.twoDimensional = twoDimensional;
        p.resolution = resolution;
        p.number = page;
        self->pages_.push_back(p);
        return 0;
    }
    static int WriteOctet(void* user, uint8_t octet)
    {
        auto* self = static_cast<OurTerminal*>(user);
        if (self->pages_.empty() || self->pages_.back().closed)
            ADD_FAILURE() << "an octet outside a page";
        else
            self->pages_.back().octets.push_back(octet);
        return 0;
    }
    static int ClosePage(void* user)
    {
        auto* self = static_cast<OurTerminal*>(user);
        if (self->pages_.empty() || self->pages_.back().closed)
            ADD_FAILURE() << "a page closed twice or never opened";
        else
            self->pages_.back().closed = true;
        return 0;
    }

    std::unique_ptr<t38_iaf_state> state_;
    t38_ifp_state ifp_{};
    bool transmit_ = false;
    int initResult_ = -1;
    int lastResult_ = 0;
    bool ended_ = false;
    bool done_ = false;
    int result_ = -1;
    int page_ = -1;
    uint16_t rxSeq_ = 0;
    int rejected_ = 0;
    std::vector<ReceivedPage> pages_;
};

// spandsp's T.38 terminal, calling (sends its tx file) or called (writes
// what it receives into its rx file).
class SpandspTerminal : public Terminal {
public:
    explicit SpandspTerminal(bool calling)
    {
        t38_ = t38_terminal_init(nullptr, calling, Send, this);
        t30_ = t38_terminal_get_t30_state(t38_);
        core_ = t38_terminal_get_t38_core_state(t38_);
        t38_set_t38_version(core_, 0);
        // No error correction: our DIS never offers it anyway.
        t30_set_ecm_capability(t30_, 0);
        t30_set_phase_e_handler(t30_, PhaseE, this);
    }
    ~SpandspTerminal() override
    {
        t38_terminal_release(t38_);
        t38_terminal_free(t38_);
    }

    bool Step(int n) override
    {
        if (phaseE_ < 0)
            t38_terminal_send_timeout(t38_, n);
        return phaseE_ < 0;
    }
    void Deliver(const Bytes& packet) override
    {
        t38_core_rx_ifp_packet(core_, packet.data(), static_cast<int>(packet.size()), rxSeq_++);
    }
    bool Ended() const override { return phaseE_ >= 0; }

    t30_state_t* T30() { return t30_; }
    // The phase E completion code, -1 before the end.
    int PhaseE() const { return phaseE_; }

private:
    static int Send(t38_core_state_t*, void* user, const uint8_t* buf, int len, int)
    {
        // The count asks for copies of indicators for lossy links; one is enough here.
        static_cast<SpandspTerminal*>(user)->sent_.emplace_back(buf, buf + len);
        return 0;
    }
    static void PhaseE(t30_state_t*, void* user, int completion)
    {
        static_cast<SpandspTerminal*>(user)->phaseE_ = completion;
    }

    t38_terminal_state_t* t38_ = nullptr;
    t30_state_t* t30_ = nullptr;
    t38_core_state_t* core_ = nullptr;
    uint16_t rxSeq_ = 0;
    int phaseE_ = -1;
};

// Steps both terminals until both ended or the time runs out; the sample
// periods that passed.
inline long RunLink(Terminal& a, Terminal& b, long maxPeriods, int step = kStep)
{
    long periods = 0;
    while (periods < maxPeriods && !(a.Ended() && b.Ended())) {
        for (const Bytes& p : a.TakeSent())
            b.Deliver(p);
        for (const Bytes& p : b.TakeSent())
            a.Deliver(p);
        a.Step(step);
        b.Step(step);
        periods += step;
    }
    return periods;
}

// A queue of pages for our transmitter (fax_chunk copies the caller keeps).
inline lnode* PageQueue(const std::vector<const fax_chunk*>& pages)
{
    lnode* queue = nullptr;
    for (const fax_chunk* page : pages) {
        fax_chunk* copy = fax_chunk_new(page->length, page->rows);
        std::copy(page->data, page->data + static_cast<size_t>(page->length) * static_cast<size_t>(page->rows),
                  copy->data);
        lputend(&queue, copy);
    }
    return queue;
}

}  // namespace fax_test
