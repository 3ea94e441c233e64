// The merge of a downloaded 2,000-entry contact list into 2,000 local contacts, the parse of the
// reply included (as the download parses it); and the upload document of that list.
#include <benchmark/benchmark.h>
#include <wx/mstream.h>

#include <string>

#include "bindings/engine_table.h"
#include "foundation/contacts.h"
#include "foundation/xml_document.h"
#include "web/download_contact_thread.h"
#include "web/upload_contacts_thread.h"
#include "web/xml_reply.h"

namespace {

// Two benchmarks work on generated contacts: one parses a server reply and merges it into a fresh
// local list, the other builds the upload document from a list. Prepare fills the engine table
// once before either makes contacts, and Fill gives both sides of the merge the same phones so
// that they can be matched.
constexpr int kContacts = 2000;

void Fill(CContacts& contacts, const char* city)
{
    for (int i = 0; i < kContacts; ++i) {
        auto* contact = new CContact;
        contact->ident = 1000 + i;
        // Seven padded digits make each phone unique and equally long: contact 7 gets
        // "+49300000007".
        contact->phone = wxString::Format("+4930%07d", i);
        contact->display = wxString::Format("Contact %d", i);
        contact->firstName = "First";
        contact->lastName = "Last";
        contact->city = city;
        contacts.Add(contact);
    }
}

// The server's copy: the same people, half of them with another ident (found by phone).
std::string ServerDocument()
{
    CContacts theirs;
    Fill(theirs, "Oslo");
    // Even positions get idents from 500000 up, clear of the local 1000 to 2999. So 1,000 contacts
    // match by ident and 1,000 by phone.
    for (int i = 0; i < kContacts; i += 2)
        theirs.Item(static_cast<size_t>(i))->ident = 500000 + i;
    CxmlDocument document;
    CUploadContactsThread::BuildDocument(theirs, document);
    wxMemoryOutputStream out;
    document.Save(out, 1);
    const auto* buffer = out.GetOutputStreamBuffer();
    return std::string(static_cast<const char*>(buffer->GetBufferStart()), buffer->GetIntPosition());
}

void Prepare()
{
    // The static initialiser runs once per process, however often the benchmarks are entered.
    static bool filled = [] {
        EngineApi().version = CM_API_VERSION;
        return FillCallManagerApi(&EngineApi()) == 0;
    }();
    (void)filled;
}

void MergeDownloadedList(benchmark::State& state)
{
    Prepare();
    std::string reply = ServerDocument();
    for (auto _ : state) {
        // The merge changes the local list, so each round needs a new one; making and deleting it
        // stays outside the measured time.
        state.PauseTiming();
        auto* contacts = new CContacts;
        Fill(*contacts, "Rome");
        state.ResumeTiming();
        // The document is destroyed at the end of the round, after timing has resumed, so its
        // release is measured too.
        CxmlDocument document;
        LoadXmlReply(document, reply.data(), reply.size());
        CDownloadContactThread::MergeEntries(*contacts, CDownloadContactThread::FindList(document));
        benchmark::DoNotOptimize(contacts->GetCount());
        state.PauseTiming();
        delete contacts;
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(MergeDownloadedList)->Unit(benchmark::kMillisecond);

void BuildUploadDocument(benchmark::State& state)
{
    Prepare();
    CContacts contacts;
    Fill(contacts, "Rome");
    for (auto _ : state) {
        CxmlDocument document;
        CUploadContactsThread::BuildDocument(contacts, document);
        benchmark::DoNotOptimize(document.GetRoot());
    }
}
BENCHMARK(BuildUploadDocument)->Unit(benchmark::kMillisecond);

}  // namespace
