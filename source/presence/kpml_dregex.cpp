// KPML digit patterns as POSIX extended expressions.
#include "presence/kpml_dregex.h"

#include <set>

namespace {

// Translates a digit pattern into a matcher's expression in one pass over its characters.
// Translate runs a small state machine that appends to the output as it goes, holding back a
// bracket class until its closing bracket and a repetition until its closing brace. Letters are
// turned to upper case on the way, so a pattern reads the same in either case. The constructor
// compiles the result when at least one character was taken; otherwise the object stays uncompiled
// and IsValid tells the caller so.
bool IsKey(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd') || c == '#' || c == '*' ||
           c == 'R' || c == 'r';
}

char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Knows upper case alone, so callers pass the key through Upper first.
bool IsLetterKey(char c)
{
    return c >= 'A' && c <= 'D';
}

// A key as the expression writes it: the star is the matcher's own operator.
std::string Written(char key)
{
    return key == '*' ? std::string("\\*") : std::string(1, key);
}

// Start means there is nothing to repeat: the beginning, or just after a repetition. Atom means
// the last thing written can take one. The Class states are inside brackets and the Repeat states
// inside braces.
enum class State { Start, Atom, Long, ClassOpen, ClassItem, ClassRangeStart, ClassDash, RepeatOpen, RepeatLower,
                   RepeatComma, RepeatUpper };

}  // namespace

KpmlDregex::KpmlDregex(const std::string& kpml) : m_kpml(kpml)
{
    std::string expression;
    // A text refused halfway gives -1 and leaves a partial expression behind, so the result is
    // checked before the expression is used.
    if (Translate(kpml, expression) > 0)
        Compile(expression, kExtended);
}

int KpmlDregex::Translate(const std::string& kpml, std::string& out)
{
    out = "(";
    State state = State::Start;
    std::set<char> members;  // of the open class, upper case
    bool negated = false;
    char lastInserted = 0;
    int number = 0;
    int lower = 0;

    // Adds a digit to the repetition number; false once it passes the bound.
    auto addDigit = [&](char c) {
        number = number * 10 + (c - '0');
        // Callers give up at the first false, so the number cannot overflow: 255 passes, and 256
        // is refused as soon as its last digit is added.
        return number <= kMaxRepetition;
    };

    for (size_t i = 0; i < kpml.size(); ++i) {
        const char c = kpml[i];
        switch (state) {
        case State::Start:
        case State::Atom:
            if (IsKey(c)) {
                out += Written(Upper(c));
                state = State::Atom;
            } else if (c == 'x') {
                out += "[0-9]";
                state = State::Atom;
            } else if (c == '[') {
                members.clear();
                negated = false;
                state = State::ClassOpen;
            } else if (c == 'L') {
                state = State::Long;
            } else if (state == State::Atom && c == '.') {
                out += "*";
                // Back to Start, so that a second operator cannot follow directly; POSIX leaves
                // stacked repetitions undefined. For "x.." the result is ([0-9]*) with 2
                // characters taken.
                state = State::Start;
            } else if (state == State::Atom && c == '{') {
                number = 0;
                lower = 0;
                state = State::RepeatOpen;
            } else {
                // The index equals the number of characters already translated. At index 0 the
                // output is an empty group and the 0 says that nothing was taken.
                out += ")";
                return static_cast<int>(i);
            }
            break;
        case State::Long:
            if (!IsKey(c))
                return -1;
            out += "L" + Written(Upper(c));
            state = State::Atom;
            break;
        case State::ClassOpen:
        case State::ClassItem:
        case State::ClassRangeStart:
        case State::ClassDash:
            if (state == State::ClassOpen && c == '^') {
                negated = true;
                // ClassItem and not ClassOpen, so a second '^' is refused.
                state = State::ClassItem;
            } else if (state == State::ClassDash) {
                if (!IsKey(c))
                    return -1;
                const char end = Upper(c);
                // ClassDash is reached through ClassRangeStart alone, which is entered right after
                // this value is set.
                const char start = lastInserted;
                const bool digits = IsDigit(start) && IsDigit(end);
                const bool letters = IsLetterKey(start) && IsLetterKey(end);
                // Both ends have to be digits or both letters, in rising order: "1-4" adds 1, 2, 3
                // and 4, while "5-2" and "2-C" are refused.
                if ((!digits && !letters) || end < start)
                    return -1;
                for (char k = start; k <= end; ++k)
                    members.insert(k);
                // A finished range cannot start another, so "[1-3-5]" is refused at the second
                // dash.
                state = State::ClassItem;
            } else if (IsKey(c)) {
                lastInserted = Upper(c);
                members.insert(lastInserted);
                // The star, '#' and R have no neighbours to count through, so they cannot open a
                // range.
                state = (IsDigit(lastInserted) || IsLetterKey(lastInserted)) ? State::ClassRangeStart
                                                                            : State::ClassItem;
            } else if (c == 'x') {
                for (char k = '0'; k <= '9'; ++k)
                    members.insert(k);
                state = State::ClassItem;
            } else if (state == State::ClassRangeStart && c == '-') {
                state = State::ClassDash;
            } else if (state != State::ClassOpen && c == ']') {
                out += "[";
                // A negated class is written out as the digits left over: "[^12]" becomes
                // [03456789]. Excluded keys that are not digits change nothing, and "[^x]" leaves
                // no digit and is refused.
                if (negated) {
                    std::string digits;
                    for (char k = '0'; k <= '9'; ++k)
                        if (!members.count(k))
                            digits += k;
                    if (digits.empty())
                        return -1;
                    out += digits;
                } else {
                    if (members.empty())
                        return -1;
                    for (char k : members)
                        out += Written(k);
                }
                out += "]";
                state = State::Atom;
            } else {
                return -1;
            }
            break;
        case State::RepeatOpen:
            if (IsDigit(c)) {
                number = 0;
                if (!addDigit(c))
                    return -1;
                state = State::RepeatLower;
            } else if (c == ',') {
                lower = 0;
                state = State::RepeatComma;
            }
            break;
        case State::RepeatLower:
            if (IsDigit(c)) {
                if (!addDigit(c))
                    return -1;
            } else if (c == ',') {
                lower = number;
                state = State::RepeatComma;
            } else if (c == '}') {
                lower = number;
                if (lower < 1)
                    return -1;
                // A count of 1 adds nothing to the expression, and a count of 0 is refused above.
                if (lower > 1)
                    out += "{" + std::to_string(lower) + "}";
                state = State::Start;
            }
            break;
        case State::RepeatComma:
            if (c == '}') {
                // "{,}" and "{0,}" have no lower bound and become a star; "{2,}" is kept as it is.
                out += lower < 1 ? std::string("*") : "{" + std::to_string(lower) + ",}";
                state = State::Start;
            } else if (IsDigit(c)) {
                number = 0;
                if (!addDigit(c))
                    return -1;
                state = State::RepeatUpper;
            }
            break;
        case State::RepeatUpper:
            if (IsDigit(c)) {
                if (!addDigit(c))
                    return -1;
            } else if (c == '}') {
                // Equal bounds pass. For "{,3}" the lower bound is 0, which gives {0,3}.
                if (number < lower)
                    return -1;
                out += "{" + std::to_string(lower) + "," + std::to_string(number) + "}";
                state = State::Start;
            }
            break;
        }
    }
    // The text ended inside an open construct, such as "[12", "5{2" or a lone "L".
    if (state != State::Start && state != State::Atom)
        return -1;
    out += ")";
    return static_cast<int>(kpml.size());
}
