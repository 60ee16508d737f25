// A settings change hook for tests: keeps every bit set it is called with
// and answers what the test asks it to.
#pragma once

#include <cstdint>
#include <vector>

struct change_recorder {
    std::vector<std::uint32_t> calls;
    int answer = 1;
};

inline int record_change(void *user, std::uint32_t bits)
{
    auto *r = static_cast<change_recorder *>(user);
    r->calls.push_back(bits);
    return r->answer;
}
