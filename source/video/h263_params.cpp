// The H.263 format parameters of RFC 4629.
#include "video/h263_params.h"

#include <cctype>
#include <sstream>

#include "core/log.h"
#include "core/parse_exception.h"
#include "video/fmtp_number.h"

namespace {

// Parses H.263 fmtp text into fields and writes them back. The text constructor cuts the text into
// names with optional values and hands each to Apply, which ignores the case of names, checks
// ranges and throws on values outside them; ToFmtp writes the sizes first, then the fields that
// differ from their absent or default state. Repeated sizes pile up in order. Unknown and ignored
// names leave only a log line, so they do not come back out of ToFmtp.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 may have.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool IsPictureSizeName(const std::string& upper)
{
    for (const char* name : {"SQCIF", "QCIF", "CIF", "4CIF", "16CIF", "CUSTOM"})
        if (upper == name)
            return true;
    return false;
}

}  // namespace

H263Params::H263Params(const std::string& fmtp)
{
    size_t at = 0;
    const size_t size = fmtp.size();
    // Each pass consumes at least one character, so the loop ends on any text. "QCIF=1;J" gives
    // Apply("QCIF", "1", true), then Apply("J", "", false).
    while (at < size) {
        while (at < size && IsBlank(fmtp[at]))
            ++at;
        const size_t nameStart = at;
        // A blank ends the name too, so a value is read only when "=" follows the name directly.
        while (at < size && fmtp[at] != '=' && fmtp[at] != ';' && !IsBlank(fmtp[at]))
            ++at;
        const std::string name = fmtp.substr(nameStart, at - nameStart);
        std::string value;
        bool hasValue = false;
        if (at < size && fmtp[at] == '=') {
            ++at;
            const size_t valueStart = at;
            while (at < size && fmtp[at] != ';' && !IsBlank(fmtp[at]))
                ++at;
            value = fmtp.substr(valueStart, at - valueStart);
            hasValue = true;
            if (at < size && fmtp[at] == ';')
                ++at;
        } else if (at < size && fmtp[at] == ';') {
            ++at;
        }
        // The name is empty after trailing blanks, for a doubled ";" and for a ";" that follows a
        // blank; such items are skipped.
        if (!name.empty())
            Apply(name, value, hasValue);
    }
}

void H263Params::Apply(const std::string& rawName, const std::string& value, bool hasValue)
{
    const std::string name = Upper(rawName);
    if (IsPictureSizeName(name)) {
        sizes.emplace_back(name, value);
    } else if (name == "F" || name == "I" || name == "J" || name == "T") {
        // A bare "F" counts as 1. "F=0" changes nothing, so it does not clear a flag set by an
        // earlier "F=1".
        if (!hasValue || fmtp::LenientInt(value) == 1)
            (name == "F" ? F : name == "I" ? I : name == "J" ? J : T) = 1;
    } else if (name == "K" || name == "N") {
        // Unlike the flags above, a bare K or N selects nothing and keeps the current value.
        if (!hasValue)
            return;
        int& annex = name == "K" ? K : N;
        // Text without leading digits reads as 0, which passes the range check and which ToFmtp
        // leaves out.
        annex = fmtp::LenientInt(value);
        if (annex < 0 || annex > 4) {
            KQ_DEBUG("H263Params: invalid Annex " << name << " value: " << value);
            throw Exception("invalid Annex " + name + " value", __FILE__, __LINE__);
        }
    } else if (name == "P") {
        KQ_DEBUG("H263Params: ignoring Annex P");
    } else if (name == "PAR") {
        int width = 0, height = 0;
        size_t end = 0;
        std::string error;
        // For "12:11" the first read gives width 12 and end 2, the colon is at index 2, and the
        // second read starts at 3. Text after the height is not looked at, and a PAR without a
        // value fails on the first read.
        if (!fmtp::ReadInt(value, 0, width, end, error) || end >= value.size() || value[end] != ':' ||
            !fmtp::ReadInt(value, end + 1, height, end, error))
            throw ParseException("invalid PAR value: " + value, __FILE__, __LINE__);
        // Stored only after both numbers were read, so the width and height change together.
        parWidth = width;
        parHeight = height;
        KQ_DEBUG("H263Params: PAR " << parWidth << ":" << parHeight);
    } else if (name == "CPCF" || name == "BPP") {
        KQ_DEBUG("H263Params: ignoring " << name);
    } else if (name == "HRD") {
        KQ_DEBUG("H263Params: ignoring HRD (Annex B)");
    } else if (name == "PROFILE") {
        if (!hasValue) {
            KQ_DEBUG("H263Params: empty Annex X profile vlaue");
            throw Exception("empty Annex X profile vlaue", __FILE__, __LINE__);
        }
        profile = fmtp::LenientInt(value);
        if (profile < 0 || profile > 10) {
            KQ_DEBUG("H263Params: invalid Annex X profile value: " << value);
            profile = -1;
            throw Exception("invalid Annex X value", __FILE__, __LINE__);
        }
    } else if (name == "LEVEL") {
        // A bare LEVEL means level 0, whereas a bare PROFILE throws.
        level = hasValue ? fmtp::LenientInt(value) : 0;
        if (level < 0 || level > 100) {
            KQ_DEBUG("H263Params: invalid Annex X level: " << value);
            level = -1;
            throw Exception("invalid Annex X level", __FILE__, __LINE__);
        }
    } else if (name == "MAXBR") {
        if (hasValue)
            maxBr = fmtp::LenientInt(value);
    } else {
        KQ_DEBUG("H263Params: unknown parameter: " << rawName);
    }
}

std::string H263Params::ToFmtp() const
{
    std::ostringstream out;
    const char* separator = "";
    // Writes the pending separator before an item: nothing before the first, ";" before the
    // others. Items that are left out therefore leave no stray ";".
    auto item = [&]() -> std::ostringstream& {
        out << separator;
        separator = ";";
        return out;
    };
    for (const CIFResolution& size : sizes) {
        // A custom size carries its dimensions, as in "CUSTOM=width,height,mpi"; the name alone
        // fixes them for the others.
        if (size.SizeType() == CIFResolution::CUSTOM)
            item() << size.Name() << "=" << size.Width() << "," << size.Height() << "," << size.Mpi();
        else
            item() << size.Name() << "=" << size.Mpi();
    }
    if (F != 0)
        item() << "F=1";
    if (I != 0)
        item() << "I=1";
    if (J != 0)
        item() << "J=1";
    if (T != 0)
        item() << "T=1";
    if (K >= 1 && K <= 4)
        item() << "K=" << K;
    if (N >= 1 && N <= 4)
        item() << "N=" << N;
    // A ratio of 12:11 is the default and is not written, even if the parsed text gave it
    // explicitly.
    if (parWidth != kDefaultParWidth || parHeight != kDefaultParHeight)
        item() << "PAR=" << parWidth << ":" << parHeight;
    // Here 0 is a real value and is written; -1 marks an absent profile or level.
    if (profile >= 0 && profile <= 10)
        item() << "PROFILE=" << profile;
    if (level >= 0 && level <= 100)
        item() << "LEVEL=" << level;
    if (maxBr != 0)
        item() << "MaxBR=" << maxBr;
    return out.str();
}
