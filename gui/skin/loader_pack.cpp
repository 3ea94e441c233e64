// Skin packs: the whole file in memory, the seal opened through the engine, entries read by name.
#include "skin/loader_pack.h"

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include <wx/zipstrm.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "bindings/engine_table.h"
#include "foundation/folders.h"
#include "foundation/utf8.h"

namespace {

// Turns a pack file into bytes in memory and serves its ZIP entries by name. LoadFile reads the
// file, opens the seal or asks the user, and passes a stream over the bytes to Load, which
// collects the entry names and then loads the description through OpenFile. OpenFile rewinds that
// one stream and walks the archive from the start on each call, but returns a decompressed copy
// that no longer depends on it. The prompt and the key are shared by all loaders, so a change
// affects later packs too.
CLoaderPack::Prompt g_prompt;

// Keeps the bytes it reads from, so the caller owns one object for both.
struct OwnedBytes {
    std::vector<char> bytes;
};
// The order of the bases matters: OwnedBytes is built first, so the bytes are already in their
// final place when the memory stream takes its pointer to them.
class COwnedMemoryStream : private OwnedBytes, public wxMemoryInputStream {
public:
    explicit COwnedMemoryStream(std::vector<char>&& content)
        : OwnedBytes{std::move(content)}, wxMemoryInputStream(Data(bytes), bytes.size())
    {
    }

private:
    static const char* Data(const std::vector<char>& bytes)
    {
        // The data pointer of an empty vector may be null, so an empty entry gets a real address
        // with length 0.
        static const char kEmpty = 0;
        return bytes.empty() ? &kEmpty : bytes.data();
    }
};
// No value means not read yet. An empty string counts as read, so it is not looked up again until
// the key is reset.
std::optional<std::string> g_packKey;

bool AskWithMessageBox(const wxString& caption, const wxString& text)
{
    return wxMessageBox(text, caption, wxYES_NO | wxCENTRE, nullptr) == wxYES;
}

bool ReadWholeFile(const wxString& path, std::vector<char>& bytes)
{
    std::ifstream in(ToUtf8(path), std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A seal is text: the enciphered archive and the sealed key, both Base64. The
// engine opens it with the pack private key; the archive is never longer than its text.
bool OpenSeal(std::vector<char>& pack)
{
    auto open = EngineApi().OpenEnvelope;
    std::string key = CLoaderPack::GetPackKey();
    // The engine takes 32-bit lengths, so a larger pack is refused before the casts below could
    // cut its size.
    if (!open || key.empty() || pack.empty() || pack.size() > UINT32_MAX)
        return false;
    std::vector<char> plain(pack.size());
    uint32_t plainLength = 0;
    // Zero means success. The reported length is checked against the buffer as well, because the
    // resize below would otherwise add bytes the engine never wrote.
    if (open(pack.data(), plain.data(), static_cast<uint32_t>(pack.size()), key.data(),
             static_cast<uint32_t>(key.size()), nullptr, &plainLength) != 0 ||
        plainLength > plain.size())
        return false;
    plain.resize(plainLength);
    pack.swap(plain);
    return true;
}

}  // namespace

CLoaderPack::CLoaderPack()
{
    m_pack.reserve(1024);
}

CLoaderPack::~CLoaderPack() = default;

bool CLoaderPack::LoadFile(const wxString& path, const wxString& name)
{
    if (path.empty() || !wxFileExists(path))
        return false;
    std::vector<char> pack;
    if (!ReadWholeFile(path, pack))
        return false;
    // ZIP data begins with the letters PK. Everything else, even a file of one byte, is treated as
    // sealed.
    bool plain = pack.size() >= 2 && pack[0] == 'P' && pack[1] == 'K';
    if (!plain) {
        if (!OpenSeal(pack))
            return false;
    } else {
        // The conditional makes a temporary Prompt that the reference keeps alive, so the call
        // runs on a copy even if SetPrompt is called meanwhile.
        const Prompt& ask = g_prompt ? g_prompt : Prompt(AskWithMessageBox);
        if (!ask(kUnsignedPackCaption, wxString::FromUTF8(kUnsignedPackText)))
            return false;
    }
    // Swapped only after the seal or the question has passed, so a refusal keeps the former pack.
    // The old bytes stay in the local vector until Load has replaced the stream that read from
    // them.
    m_pack.swap(pack);
    return Load(std::make_unique<wxMemoryInputStream>(m_pack.data(), m_pack.size()), name);
}

bool CLoaderPack::Load(std::unique_ptr<wxInputStream> stream, const wxString& name)
{
    ClearFileNames();
    m_stream = std::move(stream);
    if (!m_stream)
        return false;
    {
        // A damaged archive is reported by the toolkit's log; here it only ends the listing.
        wxLogNull quiet;
        m_stream->SeekI(0);
        wxZipInputStream zip(*m_stream, wxConvUTF8);
        for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry; entry.reset(zip.GetNextEntry()))
            AddFileName(entry->GetInternalName());
    }
    std::unique_ptr<wxInputStream> description = OpenFile(name);
    return description && CSkin::Load(*description);
}

std::unique_ptr<wxInputStream> CLoaderPack::OpenFile(const wxString& name)
{
    wxString stored = MapFileName(name);
    if (stored.empty() || !m_stream)
        return nullptr;
    wxLogNull quiet;
    // The listing or an earlier open left the stream somewhere inside the archive, so each walk
    // starts by rewinding it.
    m_stream->SeekI(0);
    wxZipInputStream zip(*m_stream, wxConvUTF8);
    for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry; entry.reset(zip.GetNextEntry())) {
        if (entry->GetInternalName() != stored)
            continue;
        // An entry of unknown size reports -1 and passes this test; the running count below then
        // limits it.
        if (entry->GetSize() > static_cast<wxFileOffset>(kMaxSkinEntryBytes) || !zip.OpenEntry(*entry))
            return nullptr;
        std::vector<char> content;
        char chunk[16384];
        while (true) {
            zip.Read(chunk, sizeof chunk);
            size_t got = zip.LastRead();
            // Nothing read means either the end or an error; the check of the last error after the
            // loop tells them apart.
            if (got == 0)
                break;
            // The written size may lie; what actually comes out counts too.
            if (content.size() + got > kMaxSkinEntryBytes)
                return nullptr;
            content.insert(content.end(), chunk, chunk + got);
        }
        if (zip.GetLastError() != wxSTREAM_EOF && zip.GetLastError() != wxSTREAM_NO_ERROR)
            return nullptr;
        return std::make_unique<COwnedMemoryStream>(std::move(content));
    }
    return nullptr;
}

void CLoaderPack::SetPrompt(Prompt prompt)
{
    g_prompt = std::move(prompt);
}

std::string CLoaderPack::GetPackKey()
{
    if (!g_packKey) {
        std::vector<char> bytes;
        // The result of the read is not checked: a missing file leaves the key empty, and OpenSeal
        // then refuses sealed packs.
        ReadWholeFile(FindFileToLoad(kSkinPackKeyFileName), bytes);
        g_packKey = std::string(bytes.begin(), bytes.end());
    }
    return *g_packKey;
}

void CLoaderPack::SetPackKey(const std::string& pem)
{
    g_packKey = pem;
}

void CLoaderPack::LoadPackKeySetting()
{
    g_packKey.reset();
}
