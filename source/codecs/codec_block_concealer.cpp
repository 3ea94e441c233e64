// Block-wise use of the packet-loss concealer.
#include "codecs/codec_block_concealer.h"

void CodecBlockConcealer::AfterDecode(int16_t* pcm, int produced)
{
    if (!pcm)
        return;
    for (int at = 0; at + PacketLossConcealer::kBlockSamples <= produced; at += PacketLossConcealer::kBlockSamples)
        m_concealer.AddToHistory(pcm + at);
}

void CodecBlockConcealer::Conceal(int& samples, int16_t* pcm)
{
    if (!pcm)
        return;
    while (samples >= PacketLossConcealer::kBlockSamples) {
        m_concealer.Conceal(pcm);
        pcm += PacketLossConcealer::kBlockSamples;
        samples -= PacketLossConcealer::kBlockSamples;
    }
}
