// SIP final status codes as telephony cause numbers.
#include "sip/sip_status_to_cause.h"

#include <iterator>

namespace {

struct StatusCause {
    int status;
    int cause;
};

// Ascending by status, so the walk can stop at the first larger entry.
constexpr StatusCause kCauses[] = {
    {400, 127}, {401, 57}, {402, 21},  {403, 57},  {404, 3},   {405, 127}, {406, 127}, {407, 57},
    {408, 102}, {409, 41}, {410, 1},   {411, 127}, {413, 127}, {414, 127}, {415, 79},  {420, 127},
    {477, 3},   {480, 18}, {481, 127}, {482, 127}, {483, 127}, {484, 28},  {485, 1},   {486, 17},
    {487, 127}, {488, 58}, {500, 41},  {501, 79},  {502, 38},  {503, 63},  {504, 102}, {505, 127},
    {580, 47},  {600, 17}, {603, 21},  {604, 1},   {606, 58},
};
static_assert(std::size(kCauses) == 37);

// Q.850 "normal, unspecified".
constexpr int kDefaultCause = 31;

}  // namespace

int SipStatusToCause(int status)
{
    for (const StatusCause& entry : kCauses) {
        if (entry.status < status)
            continue;
        return entry.status == status ? entry.cause : kDefaultCause;
    }
    return kDefaultCause;
}
