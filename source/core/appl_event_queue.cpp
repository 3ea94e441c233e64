// A queue of event records drained into the callback table on the caller's thread.
#include "core/appl_event_queue.h"

#include "core/custom_event.h"

using cell::AsDouble;
using cell::AsText;
using cell::Hi;
using cell::Lo;

// Posters append records under the mutex; a drain swaps the whole list into a local batch and
// works through it unlocked, so a callback may post again without deadlock. Each record ends in
// FreeRecord, whose choice of cells per type has to cover the texts Dispatch reads. The destructor
// clears the shared m_alive flag, which is how a DispatchEvents still on the stack learns that its
// queue is gone.
ApplEventQueue::~ApplEventQueue()
{
    *m_alive = false;
    for (sMessageData_tag* record : m_records)
        FreeRecord(record);
}

void ApplEventQueue::RunCustomEvents()
{
    Batch batch;
    {
        // The lock covers the swap alone. A custom function that posts while the batch runs puts
        // its record in m_records, not in this batch.
        std::lock_guard<std::mutex> lock(m_mutex);
        batch.swap(m_records);
    }
    RunCustomEvents(batch, m_callbacks);
}

void ApplEventQueue::RunCustomEvents(Batch& batch, CallManagerCallbacks* callbacks)
{
    while (!batch.empty()) {
        sMessageData_tag* record = batch.front();
        batch.pop_front();
        // A custom event is the caller's completion: its job is freed only by running it.
        if (record->type == EVENT_OBJECT)
            if (auto* custom = dynamic_cast<vlm::CCustomEvent*>(cell::AsPointer<vlm::IEvent>(record->a1)))
                custom->Fire(callbacks);
        // An event object that is not a CCustomEvent fails the cast above and is deleted here
        // without being fired.
        FreeRecord(record);
    }
}

int ApplEventQueue::PostMessage(sMessageData_tag* record)
{
    if (!record)
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    // From here the queue owns the record. The poster must not touch it again, since another
    // thread may drain and free it as soon as the lock is released.
    m_records.push_back(record);
    return 0;
}

int ApplEventQueue::PostEvent(vlm::IEvent* event)
{
    if (!event)
        return -1;
    // The braces zero the unused cells. A null event was refused above, before any record was
    // allocated.
    auto* record = new sMessageData_tag{};
    record->type = EVENT_OBJECT;
    record->a1 = cell::Pointer(event);
    // Goes through the virtual PostMessage, so an override sees event objects as well as plain
    // records.
    return PostMessage(record);
}

size_t ApplEventQueue::Size() const
{
    // Counts waiting records only; a batch that a drain has already swapped out is not included.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
}

void ApplEventQueue::DispatchEvents()
{
    // A local batch outlives the queue, so the records not yet delivered can still be settled if a
    // callback deletes it.
    Batch batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        batch.swap(m_records);
    }
    // Copies: a callback may stop (and restart) the engine, which deletes this queue.
    const std::shared_ptr<bool> alive = m_alive;
    CallManagerCallbacks* const callbacks = m_callbacks;
    while (!batch.empty()) {
        sMessageData_tag* record = batch.front();
        // Removed before the callback runs, so that the rest handed to RunCustomEvents below never
        // contains the record freed here.
        batch.pop_front();
        if (callbacks)
            Dispatch(callbacks, *record);
        // The texts passed to the callback die here; a receiver that wants to keep one has to copy
        // it before returning.
        FreeRecord(record);
        // Tests the local copy of the flag, because m_alive itself is gone once the queue is
        // deleted. RunCustomEvents is static and gets the local batch and table, so no member is
        // read after this point.
        if (!*alive) {
            RunCustomEvents(batch, callbacks);
            return;
        }
    }
}

void ApplEventQueue::FreeRecord(sMessageData_tag* record)
{
    if (!record)
        return;
    // A cell left at zero is a null pointer, which delete[] ignores, so a poster may leave out a
    // text.
    auto freeTexts = [record](std::initializer_list<uint64_t sMessageData_tag::*> cells) {
        for (auto c : cells)
            cell::FreeText(record->*c);
    };
    using R = sMessageData_tag;
    // A new type that carries a text needs a case here; the default frees only the record and
    // would leak the text.
    switch (record->type) {
    case EVENT_USER_REGISTERED:
    case EVENT_CALL_CREATED:
    case EVENT_PEER_DIALOG_CREATED:
        freeTexts({&R::a3});
        break;
    // For EVENT_CALL_REPLACED a6 is freed too, although Dispatch does not pass it to the callback.
    case EVENT_INCOMING_CALL:
    case EVENT_CALL_REPLACED:
    case EVENT_INCOMING_CALL_UNKNOWN_USER:
        freeTexts({&R::a3, &R::a4, &R::a5, &R::a6});
        break;
    case EVENT_CALL_TRANSFER_REQUESTED:
    case EVENT_CALL_REDIRECTED:
        freeTexts({&R::a3, &R::a4, &R::a5});
        break;
    case EVENT_CALL_URL_RECEIVED:
    case EVENT_CALL_TEXT_RECEIVED:
    case EVENT_ERROR:
        freeTexts({&R::a2});
        break;
    case EVENT_RESERVED_35:
        freeTexts({&R::a1});
        break;
    case EVENT_OBJECT:
        // The record owns its event object, so it is deleted here whether or not it was fired.
        delete cell::AsPointer<vlm::IEvent>(record->a1);
        break;
    default:
        break;
    }
    delete record;
}

void ApplEventQueue::Dispatch(CallManagerCallbacks* cb, sMessageData_tag& r)
{
    // Lo and Hi undo cell::Pair: an a4 of 0x0000000200000001 arrives as the two arguments 1 and 2.
    // Posters must fill the cells exactly as each case reads them.
    switch (r.type) {
    case EVENT_USER_REGISTERED: cb->OnUserRegistered(r.a1, AsText(r.a3), Lo(r.a4), Hi(r.a4)); break;
    case EVENT_USER_UNREGISTERED: cb->OnUserUnregistered(r.a1); break;
    case EVENT_REGISTRATION_ERROR: cb->OnUserRegistrationError(r.a1, Lo(r.a2), Hi(r.a2)); break;
    // The cells are not in argument order: a2 goes first and a1 second, here and for
    // EVENT_INCOMING_CALL.
    case EVENT_CALL_CREATED: cb->OnCallCreated(r.a2, r.a1, AsText(r.a3)); break;
    case EVENT_INCOMING_CALL:
        cb->OnIncomingCall(r.a2, r.a1, AsText(r.a3), AsText(r.a4), AsText(r.a5), AsText(r.a6), static_cast<int32_t>(r.a10));
        break;
    case EVENT_CALL_RINGING: cb->OnCallRinging(r.a1); break;
    case EVENT_CALL_EARLY_MEDIA: cb->OnCallEarlyMedia(r.a1, Lo(r.a2)); break;
    case EVENT_CALL_CONNECTED: cb->OnCallConnected(r.a1, Lo(r.a2)); break;
    case EVENT_CALL_REJECTED: cb->OnCallRejected(r.a1, Lo(r.a2)); break;
    case EVENT_CALL_HELD_BY_REMOTE: cb->OnCallHeldByRemote(r.a1); break;
    case EVENT_CALL_RESUMED_BY_REMOTE: cb->OnCallResumedByRemote(r.a1); break;
    case EVENT_CALL_HANGUP: cb->OnCallHangup(r.a1, Lo(r.a2)); break;
    case EVENT_CALL_TRANSFER_REQUESTED: cb->OnCallTransferRequested(r.a1, AsText(r.a3), AsText(r.a4), AsText(r.a5)); break;
    case EVENT_CALL_TRANSFER_SUCCEEDED: cb->OnCallTransferSucceeded(r.a1); break;
    case EVENT_CALL_TRANSFER_FAILED: cb->OnCallTransferFailed(r.a1, Lo(r.a2)); break;
    case EVENT_CALL_REDIRECTED: cb->OnCallRedirected(r.a1, AsText(r.a3), AsText(r.a4), AsText(r.a5)); break;
    case EVENT_CALL_REPLACED:
        cb->OnCallReplaced(static_cast<long>(r.a8), r.a7, r.a1, AsText(r.a3), AsText(r.a4), AsText(r.a5));
        break;
    case EVENT_CALL_CODEC_SELECTED: cb->OnCallCodecSelected(r.a1, Lo(r.a2)); break;
    case EVENT_CALL_CODEC_CHANGED: cb->OnCallCodecChanged(r.a1, Lo(r.a2)); break;
    case EVENT_CALL_URL_RECEIVED: cb->OnCallUrlReceived(r.a1, AsText(r.a2)); break;
    case EVENT_CALL_TEXT_RECEIVED: cb->OnCallTextReceived(r.a1, AsText(r.a2)); break;
    case EVENT_AUDIO_LEVELS: {
        // Total silence is reported as -1000 dB at the lowest.
        double in = AsDouble(r.a2);
        double out = AsDouble(r.a3);
        // Minus infinity, the decibel value of a zero level, becomes -1000.0, while -42.5 passes
        // unchanged. A NaN fails the comparison and also passes through.
        if (in < -1000.0)
            in = -1000.0;
        if (out < -1000.0)
            out = -1000.0;
        cb->OnAudioLevels(r.a1, in, out);
        break;
    }
    case EVENT_CALL_FAILED:
    case EVENT_CALL_FAILED_2: cb->OnCallFailed(r.a1, Lo(r.a2)); break;
    case EVENT_INCOMING_CALL_UNKNOWN_USER:
        cb->OnIncomingCallUnknownUser(r.a1, AsText(r.a3), AsText(r.a4), AsText(r.a5), AsText(r.a6));
        break;
    // Only the low byte is reported: an a2 of 0x135 arrives as 0x35, which is 53.
    case EVENT_CALL_DTMF_RECEIVED: cb->OnCallDtmfReceived(r.a1, static_cast<int>(r.a2 & 0xffu)); break;
    case EVENT_CALL_DTMF_SENT: cb->OnCallDtmfSent(r.a1, static_cast<long>(r.a2)); break;
    case EVENT_CONFERENCE_CALL_REMOVED: cb->OnConferenceCallRemoved(r.a1, r.a2); break;
    case EVENT_INPUT_VOLUME_CHANGED: cb->OnInputVolumeChanged(Lo(r.a1), AsDouble(r.a2)); break;
    case EVENT_OUTPUT_VOLUME_CHANGED: cb->OnOutputVolumeChanged(Lo(r.a1), AsDouble(r.a2)); break;
    case EVENT_MIC_BOOST_CHANGED: cb->OnMicBoostChanged(Lo(r.a1), Lo(r.a2)); break;
    case EVENT_STUN_DISCOVERY_FINISHED: cb->OnStunDiscoveryFinished(r.a1, Lo(r.a2)); break;
    // The pointer in a3 is handed over as it is; FreeRecord does not free it.
    case EVENT_STUN_PORT_READY:
        cb->OnStunPortReady(r.a1, r.a2, cell::AsPointer<void>(r.a3), static_cast<long>(r.a4));
        break;
    case EVENT_RESERVED_35: cb->OnReserved33(AsText(r.a1)); break;
    case EVENT_FAX_OFFERED: cb->OnFaxOffered(r.a1); break;
    case EVENT_FAX_OFFER_SENT: cb->OnFaxOfferSent(r.a1); break;
    case EVENT_FAX_STARTED: cb->OnFaxStarted(r.a1); break;
    case EVENT_RESERVED_39: cb->OnReserved37(r.a1, static_cast<long>(r.a2)); break;
    case EVENT_FAX_PAGE_STARTED: cb->OnFaxPageStarted(r.a1); break;
    case EVENT_FAX_ERROR: cb->OnFaxError(r.a1, Lo(r.a2)); break;
    case EVENT_FAX_FINISHED: cb->OnFaxFinished(r.a1); break;
    case EVENT_FAX_DOCUMENT_PROGRESS:
        cb->OnFaxDocumentProgress(r.a1, static_cast<long>(r.a2), static_cast<long>(r.a3));
        break;
    case EVENT_FAX_DOCUMENT_READY:
        cb->OnFaxDocumentReady(r.a1, cell::AsPointer<void>(r.a2), Lo(r.a3), Hi(r.a3), Lo(r.a4));
        break;
    case EVENT_PEER_DIALOG_CREATED: cb->OnPeerDialogCreated(r.a1, r.a4, AsText(r.a3), Hi(r.a2)); break;
    case EVENT_PEER_DIALOG_TERMINATED: cb->OnPeerDialogTerminated(r.a1, r.a4, Hi(r.a2)); break;
    // The handle comes from a4 here, not a1, and the state from the low half of a2; the created
    // and terminated events read the high half.
    case EVENT_PEER_DIALOG_STATE_CHANGED: cb->OnPeerDialogStateChanged(r.a4, Lo(r.a2)); break;
    case EVENT_VIDEO_STARTED: cb->OnVideoStarted(r.a1, cell::AsPointer<void>(r.a2), Lo(r.a3)); break;
    case EVENT_VIDEO_STOPPED: cb->OnVideoStopped(r.a1, cell::AsPointer<void>(r.a2)); break;
    case EVENT_VIDEO_OFFERED: cb->OnVideoOffered(r.a1); break;
    // The result of Fire is dropped, and the object stays with the record until FreeRecord deletes
    // it.
    case EVENT_OBJECT:
        if (auto* event = cell::AsPointer<vlm::IEvent>(r.a1))
            event->Fire(cb);
        break;
    case EVENT_ERROR: cb->OnError(Lo(r.a1), AsText(r.a2)); break;
    default:
        // EVENT_RESERVED_2, EVENT_RESERVED_16 and unknown types are dropped.
        break;
    }
}
