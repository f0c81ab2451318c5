// The plain driver of a harness: feeds every file of the folders on its command line (and every
// file named there) to LLVMFuzzerTestOneInput, in name order, so the seed corpus replays in
// every build, also without clang. Ends with 1 when there was no input at all.

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        if (std::filesystem::is_regular_file(argv[i])) {
            files.push_back(argv[i]);
        } else {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i], error)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        }
        if (error) {
            fprintf(stderr, "%s: cannot list %s: %s\n", ZU_FUZZ_HARNESS, argv[i],
                    error.message().c_str());
            return 1;
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            // libFuzzer hands over a buffer of exactly the input's size; so does this.
            std::vector<uint8_t> exact(bytes.begin(), bytes.end());
            exact.shrink_to_fit();
            static const uint8_t kNothing = 0;
            LLVMFuzzerTestOneInput(exact.empty() ? &kNothing : exact.data(), exact.size());
            ++inputs;
        }
    }
    printf("fuzz replay %s: %zu inputs\n", ZU_FUZZ_HARNESS, inputs);
    return inputs > 0 ? 0 : 1;
}
