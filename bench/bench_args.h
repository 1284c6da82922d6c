// The benchmarks' own argument: an input file or folder, given before or among
// the benchmark library's options, which must not see it.
#pragma once

#include <QString>

namespace bench {

// Takes the first argument that is not an option as the input, unless one is
// already given (from the environment); the rest stay for the library.
inline QString takeInputArgument(int &argc, char **argv, QString input = {})
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (input.isEmpty() && argv[i][0] != '-')
            input = QString::fromLocal8Bit(argv[i]);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return input;
}

} // namespace bench
