// History rows.
#include "app/entry_history.h"

#include <wx/datetime.h>

#include "app/phone.h"
#include "foundation/histories.h"
#include "foundation/history.h"
#include "foundation/person.h"

namespace {

// Turns a call history record into a row. Draw looks up the contact, switches the elements that
// depend on it, chooses texts by event and paints the look, then adds the event picture and the
// contact's avatar on top. The two lookup functions hold the event wording and picture names, and
// depend on nothing but their arguments. The day set through SetToday is shared by all rows.
wxDateTime& Today()
{
    static wxDateTime today;  // GUI thread
    return today;
}

}  // namespace

void CEntryHistory::SetToday(const wxDateTime& now)
{
    Today() = now;
}

wxString GetHistoryEventText(long event, long direction)
{
    // Any direction other than incoming reads as outgoing.
    const bool incoming = direction == kHistoryIncoming;
    switch (event) {
    case kHistoryAnswered:
        return incoming ? "Incoming call" : "Outgoing call";
    case kHistoryNotAnswered:
        return incoming ? "Missed call" : "Unanswered call";
    case kHistoryRejected:
        return incoming ? "Rejected incoming call" : "Rejected outgoing call";
    case kHistoryVoicemail:
        return "New voicemail messages";
    case kHistorySms:
        return incoming ? "Incoming SMS" : "Outgoing SMS";
    case kHistoryUnreadable:
        return "Unknown";
    default:
        return wxString();
    }
}

wxString GetHistoryEventVisual(long event, long kind, long direction)
{
    // Voicemail is settled before the kind is looked at. For other events only kind and direction
    // count, so a missed incoming voice call gets the same picture as an answered one.
    if (event == kHistoryVoicemail)
        return "Image.History.Voice.Message";
    const bool incoming = direction == kHistoryIncoming;
    switch (kind) {
    case kHistoryVideo:
        return incoming ? "Image.History.Video.Incoming" : "Image.History.Video.Outgoing";
    case kHistoryFax:
        return incoming ? "Image.History.Fax.Received" : "Image.History.Fax.Sent";
    case kHistoryVoice:
        return incoming ? "Image.History.Received.Calls" : "Image.History.Dialed.Number";
    default:
        return wxString();
    }
}

CEntryHistory::CEntryHistory(CHistory* record, const wxString& normalName, const wxString& activeName)
    : CEntrySkin(normalName, activeName), m_record(record)
{
}

void CEntryHistory::Draw(wxDC& dc, const wxRect& rect, const wxRect& clip)
{
    const CHistory& record = *m_record;
    CPhone* phone = GetPhone();
    CPerson* person = phone ? phone->FindContact(record.number, record.account, true) : nullptr;

    // Without a number there is nobody to call, write to or picture, so these elements are hidden.
    const bool hasNumber = !record.number.empty();
    for (const char* element : {"History.Fax", "History.Chat", "History.Call", "History.Phone",
                                "History.Avatar.Small", "History.Avatar.Large"})
        ShowElement(element, hasNumber);
    // Save and edit exclude each other: a known contact can be edited, an unknown caller saved.
    ShowElement("Active.Save", !person);
    ShowElement("Active.Edit", person != nullptr);
    EnableElement("History.Menu.Save", !person);
    EnableElement("History.Menu.Edit", person != nullptr);

    wxString caller = person ? person->GetDisplayName() : record.GetCallerText();
    wxString account;
    wxString duration;
    switch (record.event) {
    case kHistoryAnswered:
        account = record.account;
        // Both times must be valid before they are subtracted. A call from 10:00:05 to 10:03:10
        // shows 00:03:05.
        if (record.start.IsValid() && record.end.IsValid())
            duration = (record.end - record.start).Format("%H:%M:%S");
        break;
    case kHistoryNotAnswered:
    case kHistoryRejected:
        account = record.account;
        break;
    case kHistoryVoicemail:
        // The mailbox speaks for no contact: the number is what was called.
        caller = record.number;
        account = record.account;
        break;
    // Other events, such as an SMS, keep the caller found above but show no account and no
    // duration.
    default:
        break;
    }
    // Taken once, so both date texts are worked out against the same moment even around midnight.
    // The shared day starts out invalid, which selects the real time.
    const wxDateTime now = Today().IsValid() ? Today() : wxDateTime::Now();
    SetText("History.DateTime", FormatHistoryTime(record.start, true, now));
    SetText("History.SmartDate", FormatHistoryTime(record.start, false, now));
    SetText("History.Phone", record.number);
    SetText("History.Event", GetHistoryEventText(record.event, record.direction));
    SetText("History.Caller", caller);
    SetText("History.Account", account);
    SetText("History.Duration", duration);
    SetText("History.Reason", record.reason);

    CEntrySkin::Draw(dc, rect, clip);

    const wxString picture = GetHistoryEventVisual(record.event, record.kind, record.direction);
    if (!picture.empty())
        DrawVisual(dc, "History.Image", picture);
    // A picture that fails to load clears the contact's file name, so the next repaint does not
    // try it again.
    if (person && !SetImage(dc, "History.Avatar.Large", m_avatar, person->avatar.Get()))
        person->avatar = wxString();
}
