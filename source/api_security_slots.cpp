// The engine table's crypto and regular-expression entries.
#include "api_slots.h"
#include "engine_core.h"

namespace api {

long OpenEnvelope(const char* /*input*/, char* /*output*/, uint32_t /*length*/, const char* /*pemKey*/, uint32_t /*keyLength*/, const char* /*passPhrase*/, uint32_t* /*outputLength*/)
{
    return -2;
}

long GenerateRandomKey(unsigned char* /*buffer*/, int /*sizeIndex*/)
{
    return -2;
}

long AesEncryptToBase64(const char* /*data*/, char* /*output*/, unsigned long /*length*/, const char* /*key*/, int /*sizeIndex*/, int /*unused*/)
{
    return -2;
}

long AesDecryptFromBase64(const char* /*text*/, char* /*output*/, unsigned long /*length*/, const char* /*key*/, int /*sizeIndex*/)
{
    return -2;
}

long AesDecryptText(const char* /*text*/, char* /*output*/, unsigned long /*length*/, const char* /*key*/, int /*sizeIndex*/)
{
    return -2;
}

long DigestFile(const char* /*path*/, int /*algorithm*/, unsigned char* /*digest*/, unsigned int* /*digestLength*/)
{
    return -2;
}

long DigestBuffer(const void* /*data*/, uint32_t /*length*/, int /*algorithm*/, unsigned char* /*digest*/, unsigned int* /*digestLength*/)
{
    return -2;
}

long RsaPrivateEncrypt(const unsigned char* /*data*/, uint32_t /*length*/, const char* /*pemKey*/, uint32_t /*keyLength*/, const char* /*passPhrase*/, unsigned char* /*output*/, uint32_t* /*outputLength*/, int /*base64*/)
{
    return -2;
}

long CreateRegex(const char* /*pattern*/, int /*flags*/, EngineHandle* /*regex*/)
{
    return -2;  // not built yet
}

long RegexMatch(EngineHandle /*regex*/, const char* /*text*/, int* /*start*/, int* /*end*/)
{
    return -2;  // not built yet
}

long DeleteRegex(EngineHandle /*regex*/)
{
    return -2;  // not built yet
}

}  // namespace api
