// Speed of enciphering and deciphering the IAX2 datagrams a call sends most: a 24-byte mini voice frame and a 12-byte full frame.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "iax/iax.h"

namespace {

// A session's keys, as an AUTHREQ asking for encryption leaves them.
struct Keys {
    Keys()
    {
        unsigned char key[IAX_MD5_KEY_LEN];
        iax_md5_digest(key, "1234567890", "secret");
        iax_enable_encryption(&session, key, key, 128);
    }
    ~Keys()
    {
        EVP_CIPHER_CTX_free(session.enc_key);
        EVP_CIPHER_CTX_free(session.dec_key);
    }
    iax2_session session{};
};

std::vector<unsigned char> Plain(bool mini)
{
    if (mini) {
        // Source call number, 16-bit timestamp, 20 bytes of voice.
        std::vector<unsigned char> d(24, 0x55);
        d[0] = 0x00;
        d[1] = 0x07;
        return d;
    }
    // A bare full frame: an ACK or a control frame without payload.
    std::vector<unsigned char> d(12, 0);
    d[0] = 0x80;
    d[1] = 0x07;
    d[3] = 0x09;
    d[10] = IAX_FRAME_IAX;
    d[11] = IAX_COMMAND_ACK;
    return d;
}

void BM_Encrypt(benchmark::State& state)
{
    Keys keys;
    const std::vector<unsigned char> plain = Plain(state.range(0) != 0);
    unsigned char wire[64];
    for (auto _ : state) {
        std::memcpy(wire, plain.data(), plain.size());
        int length = static_cast<int>(plain.size());
        iax_encrypt_frame(wire, keys.session.carry_block, &length, keys.session.enc_key);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Encrypt)->ArgName("mini")->Arg(1)->Arg(0);

void BM_Decrypt(benchmark::State& state)
{
    Keys keys;
    const std::vector<unsigned char> plain = Plain(state.range(0) != 0);
    unsigned char enciphered[64];
    std::memcpy(enciphered, plain.data(), plain.size());
    int wireLength = static_cast<int>(plain.size());
    iax_encrypt_frame(enciphered, keys.session.carry_block, &wireLength, keys.session.enc_key);
    unsigned char wire[64];
    for (auto _ : state) {
        std::memcpy(wire, enciphered, static_cast<size_t>(wireLength));
        int length = wireLength;
        int result = iax_decrypt_frame(wire, &length, keys.session.dec_key);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Decrypt)->ArgName("mini")->Arg(1)->Arg(0);

}  // namespace
