// Loss concealment for the codecs that have none of their own: decoded audio
// goes into the concealer's history and lost packets are made up, in the
// 80-sample blocks the concealer works on.
#pragma once

#include <cstdint>

#include "dsp/packet_loss_concealer.h"

// Part of one codec object's decoder side; run by the call's media thread.
class CodecBlockConcealer {
public:
    // Every complete block of the `produced` samples just decoded, from the
    // start, enters the history (the first after a loss is faded into); a
    // trailing partial block does not.
    void AfterDecode(int16_t* pcm, int produced);
    // One made-up block per whole block asked for; `samples` goes down by what
    // was written, and less than a block is left unfilled.
    void Conceal(int& samples, int16_t* pcm);

private:
    PacketLossConcealer m_concealer;
};
