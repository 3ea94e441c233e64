// Fuzzes the KPML request reader with a subscriber's body, then what a subscription does with it: every regex
// and pre text translated and compiled into a collector, keys pressed and the timer run over them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/parse_exception.h"
#include "presence/kpml_handler.h"
#include "presence/kpml_process.h"
#include "presence/kpml_request_contents.h"

namespace {

struct Sink : KpmlHandler {
    size_t reports = 0;
    void OnMatch(const std::string& digits, const std::string& tag) override { reports += digits.size() + tag.size(); }
    void OnTimerExpired(const std::optional<std::string>& tag) override { reports += tag ? tag->size() : 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KpmlRequestContents request(std::string(reinterpret_cast<const char*>(data), size));
    if (!request.IsWellFormed())
        return 0;
    KpmlProcess process(request.GetInterdigitTimer());
    Sink sink;
    process.SetHandler(&sink);
    process.SetStartTime(1000);
    for (const KpmlRequestContents::KpmlRegex& regex : request.GetRegexes()) {
        bool preValid = false;
        bool regexValid = false;
        process.AddDregex(regex.Pre().c_str(), regex.Regex(), regex.Tag().c_str(), &preValid, &regexValid);
        std::string expression;
        KpmlDregex::Translate(regex.Regex(), expression);
    }
    // Every key the dial pad has, and the removal, each followed by ticks that let it settle.
    static const char kKeys[] = "0123456789*#ABCD\b1234#";
    double now = 1000;
    for (const char* key = kKeys; *key; ++key) {
        process.KeyEvent(*key, now);
        now += 400;
        process.OnTimer(now);
    }
    process.OnTimer(now + 100000);
    // What the writer makes of the request, the reader takes back.
    KpmlRequestContents again(request.Encode());
    again.IsWellFormed();
    return 0;
}
