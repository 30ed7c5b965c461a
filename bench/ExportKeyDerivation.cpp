// Export and import cost against the key derivation they cannot avoid:
// PBKDF2-HMAC-SHA256 at the file's 200,000 rounds. The export file's own
// work (JSON, AES-GCM, Base64) should add next to nothing.
//   torvane-bench-export [ROUNDS]     (default 5 of each)
#include "ProfilePortability.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <openssl/evp.h>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double medianMs(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class F> double timeMs(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    torvane::VPNProfile profile;
    profile.name = "Bench";
    const torvane::VPNSecrets secrets{"a password", "-----BEGIN PRIVATE KEY-----\n"};
    const std::string passphrase = "correct horse battery staple";

    std::vector<double> exports, imports, raw;
    std::string file;
    for (int i = 0; i < rounds; ++i) {
        exports.push_back(timeMs([&] {
            auto data = torvane::ProfilePortability::makeExportData(profile, secrets, passphrase);
            if (!data) {
                std::fprintf(stderr, "export failed\n");
                std::exit(1);
            }
            file = *data;
        }));
        imports.push_back(timeMs([&] {
            auto document = torvane::ProfilePortability::readDocument(file);
            if (!document || !torvane::ProfilePortability::decode(*document, passphrase)) {
                std::fprintf(stderr, "import failed\n");
                std::exit(1);
            }
        }));
        raw.push_back(timeMs([&] {
            std::array<unsigned char, 16> salt{};
            std::array<unsigned char, 32> key{};
            PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                              salt.size(), 200000, EVP_sha256(), key.size(), key.data());
        }));
    }
    const double r = medianMs(raw);
    std::printf("export of one profile, median of %d: %.1f ms (ratio %.2f to raw PBKDF2)\n", rounds,
                medianMs(exports), medianMs(exports) / r);
    std::printf("import of one profile, median of %d: %.1f ms (ratio %.2f to raw PBKDF2)\n", rounds,
                medianMs(imports), medianMs(imports) / r);
    std::printf("raw PBKDF2-HMAC-SHA256, 200000 rounds, median of %d: %.1f ms\n", rounds, r);
    return 0;
}
