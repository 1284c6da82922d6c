// Differential targets stop at the first difference, naming it.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "difference: %s\n", what);
        std::abort();
    }
}
