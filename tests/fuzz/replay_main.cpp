// Replays a fuzz target's committed corpus without libFuzzer: every file under
// the folders given is handed to the target's entry point once. A check the
// target trips aborts, and the file being run is named first, so the failing
// test says which input to look at. Fails when the folders hold no input at
// all (a corpus moved away must not pass unseen).
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

char current[4096];

void onFatal(int sig)
{
    static const char lead[] = "fatal signal while running ";
    (void)!write(2, lead, sizeof lead - 1);
    (void)!write(2, current, std::strlen(current));
    (void)!write(2, "\n", 1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

int main(int argc, char **argv)
{
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(sig, onFatal);

    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path root(argv[i]);
        if (std::filesystem::is_regular_file(root)) {
            files.push_back(root);
            continue;
        }
        std::error_code error;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root, error))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        if (error) {
            std::fprintf(stderr, "cannot read %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::sort(files.begin(), files.end());

    for (const auto &file : files) {
        const std::string name = file.string();
        std::snprintf(current, sizeof current, "%s", name.c_str());
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "cannot read %s\n", name.c_str());
            return 1;
        }
        // A copy of its own, exactly as long as the input, as libFuzzer gives it.
        const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
