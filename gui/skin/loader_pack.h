// A skin read from one pack file held in memory: a ZIP archive, plain or sealed.
#pragma once

#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "skin/skin.h"

// The file of the pack private key: the installation's 1024-bit RSA private
// key in PEM form, looked for like the other settings files (the per-user copy
// first, then the data-file search, which includes the program's folder).
inline constexpr const char* kSkinPackKeyFileName = "SkinPackKey.pem";
// The largest entry a pack may hand out: an entry's size comes from the
// archive itself, and a corrupt one must not make us allocate without end.
inline constexpr size_t kMaxSkinEntryBytes = 64u * 1024 * 1024;
// What the user is asked before a pack that is not sealed is used.
inline constexpr const char* kUnsignedPackCaption = "Kavrin Quorvel";
inline constexpr const char* kUnsignedPackText =
    "This skin is not signed by Velmora Ltd!\nDo you still want to use this skin?";

// GUI thread. The pack bytes stay in memory for the loader's life; every open
// reads the one archive stream again, so opens must not overlap (nothing locks it).
class CLoaderPack : public CSkin {
public:
    // Asks whether to use a pack that is not sealed; true for Yes.
    using Prompt = std::function<bool(const wxString& caption, const wxString& text)>;

    CLoaderPack();
    ~CLoaderPack() override;

    // Reads the pack file, opens a sealed pack with the pack private key (or
    // asks before a plain archive is used) and loads the description `name`.
    // False, silently, for a missing file, a seal that does not open, a
    // refused plain archive or a description that is missing or does not parse.
    bool LoadFile(const wxString& path, const wxString& name);
    // Takes `stream` (a ZIP archive) as the pack, lists its entries as the
    // skin's file names and loads the description `name`.
    bool Load(std::unique_ptr<wxInputStream> stream, const wxString& name);
    // The whole entry whose stored name MapFileName gives, decompressed into
    // a stream of its own; null when there is none or it is larger than kMaxSkinEntryBytes.
    std::unique_ptr<wxInputStream> OpenFile(const wxString& name) override;

    // The question before a plain archive; the default is a toolkit message box.
    static void SetPrompt(Prompt prompt);
    // The pack private key (PEM): the setting read from kSkinPackKeyFileName
    // on first use, unless one was given.
    static std::string GetPackKey();
    static void SetPackKey(const std::string& pem);
    // Forgets the key, so the next pack reads the setting again.
    static void LoadPackKeySetting();

private:
    std::vector<char> m_pack;
    std::unique_ptr<wxInputStream> m_stream;
};
