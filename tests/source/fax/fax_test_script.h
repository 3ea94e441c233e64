// A far end written in the test: it sends T.38 packets that the test
// writes (frames, training, image data) to our gateway, and reads back what
// our side sends, frame by frame, with the engine time of each.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fax/hdlc.h"
#include "fax/t38_ifp.h"

#include "fax_test_link.h"
#include "fax_test_log.h"

namespace fax_test {

// A frame our side sent: FCF and information, and whether it was final.
struct SentFrame {
    long time = 0;
    Bytes octets;
    bool final = false;
    bool good = true;
};

// What our side sent besides frames.
struct SentPacket {
    long time = 0;
    int indicator = -1;  // -1 for data
    int dataType = -1;
    int fieldType = -1;
    Bytes data;
};

class ScriptPeer {
public:
    ScriptPeer()
    {
        t38_ifp_init(&encoder_, Quiet, 1);
        t38_ifp_set_tx_user(&encoder_, this);
        t38_ifp_set_tx(&encoder_, Capture);
        t38_ifp_init(&decoder_, Quiet, 1);
        t38_ifp_set_rx_user(&decoder_, this);
        t38_ifp_set_handlers(&decoder_, Data, Indicator, nullptr);
    }
    ~ScriptPeer()
    {
        t38_ifp_free(&encoder_);
        t38_ifp_free(&decoder_);
    }

    // Packets for our side, taken by the harness before each step.
    std::vector<Bytes> TakeOutbox()
    {
        std::vector<Bytes> out;
        out.swap(outbox_);
        return out;
    }
    // A packet our side sent, at engine time `now`.
    void Hear(const Bytes& packet, long now)
    {
        now_ = now;
        EXPECT_EQ(t38_ifp_rx(&decoder_, seq_++, packet.data(), static_cast<int>(packet.size())), 0);
    }

    void Indicator(int indicator) { t38_ifp_tx_indicator(&encoder_, indicator); }

    // One command: the V.21 preamble, then each frame (FCF and information)
    // as HDLC data with its FCS verdict; the last one is final. `bad` marks
    // frames the far end reports with a bad FCS.
    void Command(const std::vector<Bytes>& frames, const std::vector<bool>& bad = {})
    {
        Indicator(T38_IFP_IND_V21_PREAMBLE);
        for (size_t i = 0; i < frames.size(); ++i) {
            bool last = i + 1 == frames.size();
            Bytes octets = {HDLC_ADDRESS, last ? HDLC_CONTROL_FINAL : HDLC_CONTROL};
            octets.insert(octets.end(), frames[i].begin(), frames[i].end());
            t38_ifp_tx_data(&encoder_, T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_DATA, octets.data(),
                            static_cast<int>(octets.size()));
            bool isBad = i < bad.size() && bad[i];
            int field = last ? (isBad ? T38_IFP_FIELD_HDLC_FCS_BAD_SIG_END : T38_IFP_FIELD_HDLC_FCS_OK_SIG_END)
                             : (isBad ? T38_IFP_FIELD_HDLC_FCS_BAD : T38_IFP_FIELD_HDLC_FCS_OK);
            t38_ifp_tx_data(&encoder_, T38_IFP_DATA_V21, field, nullptr, 0);
        }
        Indicator(T38_IFP_IND_NO_SIGNAL);
    }

    // High-speed data: the training indicator, the octets (as T.38 carries
    // them, first bit most significant) in packets of 64, the signal end.
    void Image(int indicator, int dataType, const Bytes& octets)
    {
        Indicator(indicator);
        for (size_t i = 0; i < octets.size(); i += 64) {
            size_t n = std::min<size_t>(64, octets.size() - i);
            t38_ifp_tx_data(&encoder_, dataType, T38_IFP_FIELD_T4_NON_ECM_DATA, octets.data() + i, static_cast<int>(n));
        }
        t38_ifp_tx_data(&encoder_, dataType, T38_IFP_FIELD_T4_NON_ECM_SIG_END, nullptr, 0);
        Indicator(T38_IFP_IND_NO_SIGNAL);
    }

    void Raw(int dataType, int fieldType, const Bytes& octets)
    {
        t38_ifp_tx_data(&encoder_, dataType, fieldType, octets.empty() ? nullptr : octets.data(),
                        static_cast<int>(octets.size()));
    }

    const std::vector<SentFrame>& Frames() const { return frames_; }
    const std::vector<SentPacket>& Packets() const { return packets_; }
    // Frames our side sent with this FCF.
    std::vector<SentFrame> FramesWith(uint8_t fcf) const
    {
        std::vector<SentFrame> out;
        for (const SentFrame& f : frames_)
            if (!f.octets.empty() && f.octets[0] == fcf)
                out.push_back(f);
        return out;
    }
    std::vector<SentPacket> Indicators(int indicator) const
    {
        std::vector<SentPacket> out;
        for (const SentPacket& p : packets_)
            if (p.indicator == indicator)
                out.push_back(p);
        return out;
    }
    // Image data octets of the high-speed transmission that began with the
    // n-th training indicator (from 0), and its data type.
    Bytes ImageData(size_t n, int* dataType = nullptr) const
    {
        Bytes out;
        size_t trainings = 0;
        bool in = false;
        for (const SentPacket& p : packets_) {
            if (p.indicator >= T38_IFP_IND_V27TER_2400_TRAINING && p.indicator <= T38_IFP_IND_V17_14400_LONG_TRAINING) {
                in = trainings++ == n;
                continue;
            }
            if (in && p.indicator < 0 && p.fieldType == T38_IFP_FIELD_T4_NON_ECM_DATA) {
                out.insert(out.end(), p.data.begin(), p.data.end());
                if (dataType)
                    *dataType = p.dataType;
            }
        }
        return out;
    }

private:
    static int Capture(void* user, const uint8_t* octets, int length)
    {
        static_cast<ScriptPeer*>(user)->outbox_.emplace_back(octets, octets + length);
        return 0;
    }
    static int Indicator(void* user, uint16_t, int indicator)
    {
        auto* self = static_cast<ScriptPeer*>(user);
        SentPacket p;
        p.time = self->now_;
        p.indicator = indicator;
        self->packets_.push_back(p);
        return 0;
    }
    static int Data(void* user, uint16_t, int dataType, int fieldType, const uint8_t* field, int length)
    {
        auto* self = static_cast<ScriptPeer*>(user);
        SentPacket p;
        p.time = self->now_;
        p.dataType = dataType;
        p.fieldType = fieldType;
        if (length > 0)
            p.data.assign(field, field + length);
        self->packets_.push_back(p);
        if (dataType != T38_IFP_DATA_V21)
            return 0;
        if (fieldType == T38_IFP_FIELD_HDLC_DATA) {
            self->frame_.insert(self->frame_.end(), p.data.begin(), p.data.end());
        } else if (fieldType >= T38_IFP_FIELD_HDLC_FCS_OK && fieldType <= T38_IFP_FIELD_HDLC_FCS_BAD_SIG_END) {
            SentFrame f;
            f.time = self->now_;
            f.good = fieldType == T38_IFP_FIELD_HDLC_FCS_OK || fieldType == T38_IFP_FIELD_HDLC_FCS_OK_SIG_END;
            if (self->frame_.size() >= 2) {
                f.final = self->frame_[1] == HDLC_CONTROL_FINAL;
                f.octets.assign(self->frame_.begin() + 2, self->frame_.end());
            }
            self->frames_.push_back(f);
            self->frame_.clear();
        }
        return 0;
    }

    t38_ifp_state encoder_{};
    t38_ifp_state decoder_{};
    std::vector<Bytes> outbox_;
    uint16_t seq_ = 0;
    long now_ = 0;
    Bytes frame_;
    std::vector<SentFrame> frames_;
    std::vector<SentPacket> packets_;
};

// Our terminal against a script: time moves in steps of 20 ms; the
// script's packets reach our side before each step, ours reach the script
// after it.
class Scripted {
public:
    Scripted(lnode* pages, const char* identifier, fax_log_func log = Collect) : ours(pages, identifier, log) {}

    // Runs until the condition holds (checked after each step) or `periods`
    // passed; whether it held.
    bool RunUntil(const std::function<bool()>& done, long periods)
    {
        long end = now + periods;
        while (now < end) {
            for (const Bytes& p : peer.TakeOutbox())
                ours.Deliver(p);
            ours.Step(kStep);
            now += kStep;
            for (const Bytes& p : ours.TakeSent())
                peer.Hear(p, now);
            if (done())
                return true;
            if (ours.Ended())
                return false;
        }
        return false;
    }
    void Run(long periods)
    {
        RunUntil([] { return false; }, periods);
    }
    // Runs until our side has sent `count` frames with this FCF.
    bool RunUntilFrame(uint8_t fcf, size_t count = 1, long periods = 8000L * 20)
    {
        return RunUntil([&] { return peer.FramesWith(fcf).size() >= count; }, periods);
    }
    // Runs until our side's high-speed data ended `count` times.
    bool RunUntilImageEnd(size_t count = 1, long periods = 8000L * 120)
    {
        return RunUntil(
            [&] {
                size_t ends = 0;
                for (const SentPacket& p : peer.Packets())
                    if (p.fieldType == T38_IFP_FIELD_T4_NON_ECM_SIG_END)
                        ++ends;
                return ends >= count;
            },
            periods);
    }

    OurTerminal ours;
    ScriptPeer peer;
    long now = 0;
};

}  // namespace fax_test
