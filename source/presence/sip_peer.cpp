// The dialog table of a watched peer, fed by dialog-info documents.
#include "presence/sip_peer.h"

#include "core/appl_event_queue.h"
#include "core/appl_event_type.h"
#include "core/log.h"
#include "core/unique_id_generator.h"
#include "presence/xml_element.h"

namespace {

// The root, its dialog elements and their state elements; nothing deeper is read.
constexpr size_t kDialogInfoDepth = 3;

// Indexed by the DialogState codes 0 to 4, so the order must follow the enum. NoState (255) lies
// outside the table and must not be used as an index.
const char* const kStateNames[] = {"trying", "proceeding", "early", "confirmed", "terminated"};

}  // namespace

SipPeer::SipPeer(uint64_t id, uint64_t userId, const std::string& name, const std::string& user,
                 const sipusage::NameAddr& target, ApplEventQueue* queue)
    : m_dwId(id), m_dwUserId(userId), m_CallId(name), m_User(user), m_Target(target), m_pApplQueue(queue)
{
}

// Walks the table from Trying to Terminated and returns the index that matches: "early" gives 2,
// "Early" gives NoState. A new state needs both an enum value before Terminated and a name at the
// same position.
int SipPeer::StateFromText(const std::string& text)
{
    for (int code = Trying; code <= Terminated; ++code)
        if (text == kStateNames[code])
            return code;
    return NoState;
}

// The pointer stays good until the dialog terminates, as OnDialogInfo then destroys the entry; use
// it only under the lock that guards the peer.
const SipPeer::DialogEntry* SipPeer::FindDialog(const std::string& dialogId) const
{
    auto it = m_Dialogs.find(dialogId);
    return it == m_Dialogs.end() ? nullptr : it->second.get();
}

void SipPeer::Post(uint32_t type, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4)
{
    if (!m_pApplQueue) {
        // a3 is the slot that carries an allocated text. With no queue there is no receiver to
        // take it over, so it is released here.
        cell::FreeText(a3);
        return;
    }
    auto* record = new sMessageData_tag;
    record->type = type;
    record->a1 = a1;
    record->a2 = a2;
    record->a3 = a3;
    record->a4 = a4;
    m_pApplQueue->PostMessage(record);
}

void SipPeer::OnDialogInfo(const std::string& body)
{
    const size_t before = m_Dialogs.size();
    // Read first: a document that does not read must change nothing.
    const XmlElement root = XmlElement::Read(body, kDialogInfoDepth);
    // Dialogs the document does not mention keep their entries; only an explicit terminated state
    // removes one.
    for (const XmlElement& dialog : root.children) {
        const std::string* idAttribute = dialog.Attribute("id");
        const std::string dialogId = idAttribute ? *idAttribute : std::string();
        int state = NoState;
        // The last state element with a known text wins, and an unknown text does not undo an
        // earlier one: "early" followed by an unknown word still gives 2.
        for (const XmlElement& child : dialog.children) {
            if (child.name != "state" || child.text.empty())
                continue;
            const int code = StateFromText(child.text);
            if (code == NoState)
                KQ_DEBUG("unknown state: " << child.text);
            else
                state = code;
        }
        // Skipping here keeps entries without an id, or without a state, out of the table.
        if (dialogId.empty() || state == NoState)
            continue;
        auto it = m_Dialogs.find(dialogId);
        // Handled before the creation step below, which is what keeps Terminated from being
        // stored.
        if (state == Terminated) {
            if (it == m_Dialogs.end()) {
                KQ_DEBUG("ignoring new dialog entering in terminated state: " << dialogId);
                continue;
            }
            KQ_DEBUG("Dialog " << dialogId << " -> terminated");
            // Posted before the erase because the handle is read from the entry. The count is
            // therefore reduced by hand: with three dialogs in the table, the event says 2.
            Post(EVENT_PEER_DIALOG_TERMINATED, m_dwId,
                 cell::Pair(0, static_cast<int32_t>(m_Dialogs.size() - 1)), 0, it->second->m_dwId);
            m_Dialogs.erase(it);
            continue;
        }
        if (it == m_Dialogs.end()) {
            auto entry = std::make_unique<DialogEntry>();
            // The handle is new for each entry, so an id that ends and later returns is a
            // different dialog to the receiver.
            entry->m_dwId = UniqueIDGenerator::NextId();
            entry->m_DialogId = dialogId;
            it = m_Dialogs.emplace(dialogId, std::move(entry)).first;
            KQ_DEBUG("new dialog " << dialogId);
            // The entry is already in the table, so the count includes it: the first dialog is
            // reported with 1.
            Post(EVENT_PEER_DIALOG_CREATED, m_dwId, cell::Pair(0, static_cast<int32_t>(m_Dialogs.size())),
                 cell::Text(dialogId), it->second->m_dwId);
        }
        DialogEntry& entry = *it->second;
        // A new entry starts at NoState, so its creation event is followed at once by a state
        // change. A dialog first seen as "early" posts CREATED, then STATE_CHANGED with 2, and
        // keeps 255 as its previous state; the same state received again posts nothing.
        if (entry.m_nState != state) {
            entry.m_nPrevState = entry.m_nState;
            entry.m_nState = state;
            // Texts match exactly, so the name is the text as received.
            KQ_DEBUG("dialog " << dialogId << " -> " << kStateNames[state]);
            Post(EVENT_PEER_DIALOG_STATE_CHANGED, 0, cell::Pair(state, 0), 0, entry.m_dwId);
        }
    }
    if (m_Dialogs.size() != before)
        KQ_DEBUG("dialog count changed from " << before << " to " << m_Dialogs.size());
}
