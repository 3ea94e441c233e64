// The presence document of RFC 3863 ("application/pidf+xml"): read from the
// NOTIFYs of a contact's presence subscription, written for our PUBLISH.
#pragma once

#include <optional>
#include <string>

#include "presence/parsed_once.h"

// A value type; not shared between threads. A read document is parsed on
// the first access; one that does not read throws ParseException from every
// access. Only what the phone uses is kept: the entity and the first tuple.
class PidfContents {
public:
    static const std::string& StaticType();  // "application/pidf+xml"

    // A document to write: `entity` is the presentity's URI, one tuple with
    // `tupleId`, basic status open or closed, and `note` (none when empty).
    PidfContents(std::string entity, std::string tupleId, bool open, std::string note);
    // A received document.
    explicit PidfContents(std::string text);

    // The text to send; for a received document the text as received.
    std::string Encode() const;

    const std::string& GetEntity() const;
    // Whether the document has a tuple at all.
    bool HasTuple() const;
    // The first tuple's basic status is "open".
    bool IsOpen() const;
    // The first tuple's note (its first note element), empty when none.
    const std::string& GetNote() const;

private:
    struct Parsed {
        std::string entity;
        bool hasTuple = false;
        std::string tupleId;
        bool open = false;
        std::string note;
    };
    const Parsed& Checked() const;
    static Parsed Parse(const std::string& text);

    std::string m_text;  // empty for a document made here
    ParsedOnce<Parsed> m_parsed;
};
