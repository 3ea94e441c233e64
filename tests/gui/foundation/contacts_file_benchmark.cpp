// Loading and saving Contacts.xml of 2,000 contacts, each with a mail service holding a stored secret.
#include <benchmark/benchmark.h>

#include "foundation/contacts.h"
#include "settings_fixture.h"

namespace {

// Times writing and reading one list of contacts through the same ExchangeFile call, whose third
// argument picks the direction. Each benchmark builds its own ContactsFile before the timed loop,
// so filling the list and setting up the folder are not measured. The load benchmark saves once
// first, because its loop needs a file to read.
constexpr int kContacts = 2000;

void MakeContacts(CContacts& contacts)
{
    for (int i = 0; i < kContacts; ++i) {
        auto* contact = new CContact;
        contact->phone = wxString::Format("sip:user%d@example.org", i);
        contact->display = wxString::Format("Contact number %d", i);
        contact->firstName = "First";
        contact->lastName = "Last";
        auto* mail = new CService;
        mail->name = "Mail";
        mail->login = wxString::Format("user%d", i);
        mail->secret = "secret";
        contact->mails.Add(mail);
        contacts.Add(contact);
    }
}

// A file of the contacts made above, in a folder of its own.
struct ContactsFile {
    ContactsFile()
    {
        FillEngineTableOnce();
        MakeContacts(contacts);
    }
    void Save() { contacts.ExchangeFile(path, CContacts::kRootName, true, true); }

    // Stays above path, whose initialiser calls dir.File(): members are built in the order of
    // declaration.
    TempDir dir;
    std::string path = dir.File("Contacts.xml");
    CContacts contacts;
};

void SaveContactsFile(benchmark::State& state)
{
    ContactsFile file;
    for (auto _ : state)
        file.Save();
}
BENCHMARK(SaveContactsFile)->Unit(benchmark::kMillisecond);

void LoadContactsFile(benchmark::State& state)
{
    ContactsFile file;
    file.Save();
    for (auto _ : state) {
        // A fresh list per pass, so no load merges into an earlier one.
        CContacts contacts;
        contacts.ExchangeFile(file.path, CContacts::kRootName, false);
        benchmark::DoNotOptimize(contacts.GetCount());
    }
}
BENCHMARK(LoadContactsFile)->Unit(benchmark::kMillisecond);

}  // namespace
