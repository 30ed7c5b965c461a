// Export and import cost against the key derivation they cannot avoid:
// PBKDF2-HMAC-SHA256 at each format's round count (600,000 for version 2,
// 200,000 for version 1). The export file's own work (JSON, AES-GCM, Base64)
// should add next to nothing.
//   torvane-bench-export [ROUNDS]     (default 5 of each)
#include "Torvane/core/ExportFile.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <openssl/evp.h>
#include <string>
#include <vector>

namespace {

namespace pp = torvane::ExportFile;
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

void measure(int repeats, std::int64_t version, std::int64_t pbkdf2Rounds) {
    torvane::VPNProfile profile;
    profile.name = "Bench";
    const torvane::VPNSecrets secrets{"a password", "-----BEGIN PRIVATE KEY-----\n"};
    const std::string passphrase = "correct horse battery staple";

    std::vector<double> exports, imports, raw;
    std::string file;
    for (int i = 0; i < repeats; ++i) {
        exports.push_back(timeMs([&] {
            auto data = pp::makeExportData(profile, secrets, passphrase, version);
            if (!data) {
                std::fprintf(stderr, "export failed\n");
                std::exit(1);
            }
            file = *data;
        }));
        imports.push_back(timeMs([&] {
            auto document = pp::readDocument(file);
            if (!document || !pp::decode(*document, passphrase)) {
                std::fprintf(stderr, "import failed\n");
                std::exit(1);
            }
        }));
        raw.push_back(timeMs([&] {
            std::array<unsigned char, 16> salt{};
            std::array<unsigned char, 32> key{};
            PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                              salt.size(), static_cast<int>(pbkdf2Rounds), EVP_sha256(), key.size(),
                              key.data());
        }));
    }
    const double r = medianMs(raw);
    const long long rounds = pbkdf2Rounds;
    std::printf("version %lld, %lld rounds: export of one profile, median of %d: %.1f ms "
                "(ratio %.2f to raw PBKDF2)\n",
                static_cast<long long>(version), rounds, repeats, medianMs(exports),
                medianMs(exports) / r);
    std::printf("version %lld, %lld rounds: import of one profile, median of %d: %.1f ms "
                "(ratio %.2f to raw PBKDF2)\n",
                static_cast<long long>(version), rounds, repeats, medianMs(imports),
                medianMs(imports) / r);
    std::printf("version %lld, %lld rounds: raw PBKDF2-HMAC-SHA256, median of %d: %.1f ms\n",
                static_cast<long long>(version), rounds, repeats, r);
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    measure(repeats, pp::kVersion, pp::kExportRounds);
    measure(repeats, pp::kLegacyVersion, pp::kLegacyExportRounds);
    return 0;
}
