// An environment variable set (or unset) for one scope and put back after,
// for the tests of what the engine reads from its environment.
#pragma once

#include <cstdlib>
#include <string>

// An environment variable set for the life of the record, then put back.
struct env_scope {
    std::string name, old;
    bool had;
    env_scope(const char *n, const char *value) : name(n)
    {
        const char *o = getenv(n);
        had = o != nullptr;
        old = o ? o : "";
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~env_scope()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};
