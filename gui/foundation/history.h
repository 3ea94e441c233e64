// One record of the call history: when, what happened, with whom, and why it ended.
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

#include "foundation/persistent.h"

// Events of a record.
inline constexpr long kHistoryAnswered = 0;
// Ended before it was answered: missed when incoming, unanswered when outgoing.
inline constexpr long kHistoryNotAnswered = 1;
inline constexpr long kHistoryRejected = 2;
inline constexpr long kHistoryVoicemail = 3;
inline constexpr long kHistorySms = 4;
// An event, direction or kind that did not read from the file.
inline constexpr long kHistoryUnreadable = 255;
// Directions.
inline constexpr long kHistoryIncoming = 0;
inline constexpr long kHistoryOutgoing = 1;
// Kinds.
inline constexpr long kHistoryVoice = 0;
inline constexpr long kHistoryVideo = 1;
inline constexpr long kHistoryFax = 2;

// GUI thread; owned by the history list. Not exchanged as XML: History.txt
// holds one line per record, fields in the order of the members below.
class CHistory : public CPersistent {
public:
    // Starts and ends now.
    CHistory();

    // The name alone when it equals the number, else the name with the number in parentheses.
    wxString GetCallerText() const;

    wxDateTime start;
    long event = kHistoryAnswered;
    long direction = kHistoryIncoming;
    long kind = kHistoryVoice;
    wxString account;
    wxString name;
    wxString number;
    // The end of an answered call; the start for every other event.
    wxDateTime end;
    // Set by nothing; kept as read.
    long spare = 0;
    // The cause text of the call's end; empty for a normal end.
    wxString reason;
};
