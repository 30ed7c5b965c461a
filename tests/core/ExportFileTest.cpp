#include "Torvane/core/ExportFile.h"

#include "shared/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace torvane {
namespace {

namespace pp = ExportFile;
using Kind = ExportFileError::Kind;

const std::string kWrongPassphraseV1 =
    "Incorrect passphrase \u2014 the secrets couldn\u2019t be decrypted.";
const std::string kWrongPassphraseV2 =
    "Incorrect passphrase, or the file was changed after it "
    "was exported \u2014 the secrets couldn\u2019t be decrypted.";

std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

VPNProfile sampleProfile() {
    VPNProfile profile;
    profile.id = *Uuid::parse("0F8C2A1E-5B7D-4C3A-9E21-6D4B8A7F1C05");
    profile.name = "Office / HQ";
    profile.authMethod = VPNAuthMethod::pskMutual;
    profile.remoteAddr = "vpn.example.net";
    profile.routes = {"10.0.0.0/8"};
    profile.priority = 3;
    return profile;
}

// A document sealed with few rounds, so the reading tests stay fast.
ProfileExportDocument quickDocument(const std::string& plaintext, const std::string& passphrase,
                                    std::int64_t version = pp::kVersion) {
    ProfileExportDocument document;
    document.version = version;
    document.name = "Quick";
    document.profile = sampleProfile();
    document.encryption.rounds = 1000;
    auto sealed =
        pp::seal(document, plaintext, passphrase, std::string(16, 's'), std::string(12, 'n'));
    EXPECT_TRUE(sealed);
    return sealed ? *sealed : document;
}

// Export, the import of a version 2 file into a new id and both versions'
// marks run with the real programs in tests/netns/torvanectl_e2e.sh; here
// what that cannot see.
TEST(ExportFile, EachExportHasItsOwnSaltAndItsVersionsRounds) {
    const VPNProfile profile = sampleProfile();
    const VPNSecrets secrets{"pre-shared/key", "-----BEGIN PRIVATE KEY-----\n..."};
    const std::string passphrase = " gr\u00fcn ";
    const auto first = pp::readDocument(*pp::makeExportData(profile, secrets, passphrase));
    const auto second = pp::readDocument(*pp::makeExportData(profile, secrets, passphrase));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->encryption.rounds, 600000);
    EXPECT_EQ(base64Decode(first->encryption.salt)->size(), 16u);
    EXPECT_NE(first->encryption.salt, second->encryption.salt);
    EXPECT_NE(first->encryption.sealed, second->encryption.sealed);

    const auto imported = pp::decode(*first, passphrase);
    ASSERT_TRUE(imported);
    EXPECT_NE(imported->first.id, profile.id);
    VPNProfile sameButId = imported->first;
    sameButId.id = profile.id;
    EXPECT_EQ(sameButId, profile);

    const auto legacy = pp::readDocument(*pp::makeExportData(profile, secrets, passphrase, 1));
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->encryption.rounds, 200000);
    const auto legacyImported = pp::decode(*legacy, passphrase);
    ASSERT_TRUE(legacyImported) << "no bed imports the older format";
    EXPECT_EQ(legacyImported->second, secrets);
    EXPECT_EQ(pp::makeExportData(profile, secrets, passphrase, 3).error().kind(),
              Kind::unsupportedVersion);
}

TEST(ExportFile, FileTextIsPrettySortedAndEscapesSlashes) {
    ProfileExportDocument document;
    document.name = "Office / HQ";
    document.profile = sampleProfile();
    document.encryption.salt = "c2FsdA==";
    document.encryption.sealed = "ab/+";
    EXPECT_EQ(pp::encodeDocument(document), R"({
  "encryption" : {
    "cipher" : "AES-256-GCM",
    "kdf" : "PBKDF2-HMAC-SHA256",
    "rounds" : 600000,
    "salt" : "c2FsdA==",
    "sealed" : "ab\/+"
  },
  "format" : "kv.kelvor.torvane.profile",
  "name" : "Office \/ HQ",
  "profile" : {
    "authMethod" : "pskMutual",
    "caCertPEM" : "",
    "clientCertPEM" : "",
    "connectOnLaunch" : false,
    "dnsServers" : [],
    "dnsmasqConfig" : "",
    "dnsmasqEnabled" : false,
    "encap" : true,
    "espProposals" : "aes256-sha512-ecp384",
    "fragmentation" : true,
    "id" : "0F8C2A1E-5B7D-4C3A-9E21-6D4B8A7F1C05",
    "ikeProposals" : "aes256-sha512-ecp384",
    "ikeVersion" : 1,
    "keepaliveIP" : "",
    "keepaliveInterval" : 30,
    "killSwitchEnabled" : false,
    "lifeTimeChild" : "7200s",
    "localID" : "",
    "name" : "Office \/ HQ",
    "preventIPv6Leak" : false,
    "priority" : 3,
    "rekeyTimeChild" : "6500s",
    "rekeyTimeIKE" : "86400s",
    "remoteAddr" : "vpn.example.net",
    "remoteID" : "",
    "remoteTS" : "0.0.0.0\/0",
    "requestVIP" : true,
    "routes" : [
      "10.0.0.0\/8"
    ],
    "searchDomains" : [],
    "xauthID" : ""
  },
  "version" : 2
})");
}

// Expected boxes precomputed outside this code: the key with
// `openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:'correct horse'
//  -kdfopt hexsalt:00112233445566778899aabbccddeeff -kdfopt iter:1000 PBKDF2`,
// the ciphertext with `openssl enc -aes-256-ctr -K <key>
//  -iv 000102030405060708090a0b00000002` (GCM's counter mode for a 12-byte
// nonce), the tags with Python's cryptography AESGCM over the same inputs,
// for version 2 with the additional data spelled out below.
TEST(ExportFile, SealedBoxesMatchIndependentAesGcm) {
    const std::string plaintext = R"({"privateKeyPEM":"","xauthPassword":"s3cr\/t"})";
    const std::string salt = fromHex("00112233445566778899aabbccddeeff");
    const std::string nonce = fromHex("000102030405060708090a0b");
    const std::string ciphertext =
        fromHex("61ac70c59c70f6d8727846c45fc603c9c473d87648f390948e7566f0a2f1892fde0e0d51a43efc"
                "1720c209d7ebb3");
    // The profile in the file holds a key the decoder does not know, and
    // lacks most of the keys it does; both are authenticated as they stand.
    auto document = pp::readDocument(R"({"format":"kv.kelvor.torvane.profile","version":2,
        "name":"Office","profile":{"x-note":"kept","name":"Office / HQ","routes":["10.0.0.0/8"],
        "remoteAddr":"vpn.example.net"},"encryption":{"kdf":"PBKDF2-HMAC-SHA256",
        "rounds":1000,"salt":"","cipher":"AES-256-GCM","sealed":""}})");
    ASSERT_TRUE(document);
    for (const auto& [version, tag] : {std::pair{1, "6b1c7f0bd4266a281a224c885b4d202f"},
                                       std::pair{2, "d892126997f0bf1ca27b1c9b00435438"}}) {
        document->version = version;
        const auto sealed = pp::seal(*document, plaintext, "correct horse", salt, nonce);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(base64Decode(sealed->encryption.sealed), nonce + ciphertext + fromHex(tag))
            << "version " << version;
        const auto opened = pp::decode(*sealed, "correct horse");
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->second, (VPNSecrets{"s3cr/t", ""}));
        if (version == 2) {
            EXPECT_EQ(pp::authenticatedData(*sealed),
                      R"({"cipher":"AES-256-GCM","format":"kv.kelvor.torvane.profile",)"
                      R"("kdf":"PBKDF2-HMAC-SHA256","name":"Office","profile":{"name":)"
                      R"("Office \/ HQ","remoteAddr":"vpn.example.net","routes":)"
                      R"(["10.0.0.0\/8"],"x-note":"kept"},"rounds":1000,)"
                      R"("salt":"ABEiM0RVZneImaq7zN3u\/w==","version":2})");
        }
    }
}

// Every edit outside `sealed` makes a version 2 file fail to open, with the
// sentence that names both causes; version 1 files keep their old rules.
TEST(ExportFile, EditedVersion2FilesAreRefused) {
    const std::string secrets = R"({"xauthPassword":"a","privateKeyPEM":""})";
    const auto opening = [&](std::int64_t version, auto&& change) {
        auto json =
            nlohmann::json::parse(pp::encodeDocument(quickDocument(secrets, "pw", version)));
        change(json);
        const auto document = pp::readDocument(json.dump());
        if (!document) {
            return document.error().message();
        }
        const auto result = pp::decode(*document, "pw");
        return result ? std::string("opened") : result.error().message();
    };
    const auto unchanged = [](nlohmann::json&) {
    };
    EXPECT_EQ(opening(2, unchanged), "opened");
    EXPECT_EQ(opening(2, [](auto& j) { j["profile"]["remoteAddr"] = "evil.example"; }),
              kWrongPassphraseV2);
    EXPECT_EQ(opening(2, [](auto& j) { j["profile"]["x-extra"] = true; }), kWrongPassphraseV2);
    EXPECT_EQ(opening(2, [](auto& j) { j["profile"].erase("keepaliveInterval"); }),
              kWrongPassphraseV2)
        << "a removed key decodes to the same default, but is still an edit";
    EXPECT_EQ(opening(2, [](auto& j) { j["name"] = "Other"; }), kWrongPassphraseV2);
    EXPECT_EQ(
        opening(
            2, [](auto& j) { j["encryption"]["salt"] = base64Encode("t" + std::string(15, 's')); }),
        kWrongPassphraseV2);
    EXPECT_EQ(opening(2, [](auto& j) { j["encryption"]["rounds"] = 999; }), kWrongPassphraseV2);
    // Lowered to version 1, the box is opened without the data it was sealed
    // with, and fails all the same.
    EXPECT_EQ(opening(2, [](auto& j) { j["version"] = 1; }), kWrongPassphraseV1);
    EXPECT_EQ(opening(1, [](auto& j) { j["version"] = 2; }), kWrongPassphraseV2);

    const std::string unsupported =
        "This profile file protects its secrets with a method this app doesn\u2019t support.";
    EXPECT_EQ(opening(2, [](auto& j) { j["encryption"]["kdf"] = "scrypt"; }), unsupported);
    EXPECT_EQ(opening(2, [](auto& j) { j["encryption"]["cipher"] = "aes-256-gcm"; }), unsupported);

    EXPECT_EQ(opening(1, [](auto& j) { j["profile"]["remoteAddr"] = "evil.example"; }), "opened");
    EXPECT_EQ(opening(1, [](auto& j) { j["encryption"]["kdf"] = "scrypt"; }), "opened");
}

TEST(ExportFile, UnreadableFilesAreRefusedWithTheirReason) {
    const std::string text = pp::encodeDocument(quickDocument("{}", "pw"));
    const auto refusal = [&](auto&& change) {
        auto json = nlohmann::json::parse(text);
        change(json);
        const auto result = pp::readDocument(json.dump());
        return result ? std::string("accepted") : result.error().message();
    };
    const std::string notOurs = "This isn\u2019t a Torvane profile file.";
    EXPECT_EQ(refusal([](auto& j) { j["version"] = 3; }),
              "This profile file uses a newer format (version 3) than this app understands.");
    EXPECT_EQ(refusal([](auto& j) { j["version"] = 0; }), "accepted");
    EXPECT_EQ(refusal([](auto& j) { j["format"] = "KV.kelvor.torvane.profile"; }), notOurs);
    EXPECT_EQ(refusal([](auto& j) { j["encryption"].erase("cipher"); }), notOurs);
    EXPECT_EQ(refusal([](auto& j) { j["encryption"]["rounds"] = "1000"; }), notOurs);
    EXPECT_EQ(refusal([](auto& j) { j["profile"]["authMethod"] = "PSK"; }), notOurs);
    EXPECT_EQ(refusal([](auto& j) { j["profile"] = nlohmann::json::object(); }), "accepted");
    EXPECT_EQ(refusal([](auto& j) { j["name"] = nullptr; }), notOurs);
    EXPECT_EQ(pp::readDocument("[]").error().message(), notOurs);
    EXPECT_EQ(pp::readDocument("not json").error().message(), notOurs);
}

TEST(ExportFile, DamagedSecretsAreRefusedWithTheirReason) {
    const auto failure = [](ProfileExportDocument document, const std::string& passphrase) {
        const auto result = pp::decode(document, passphrase);
        return result ? Kind{-1} : result.error().kind();
    };
    const ProfileExportDocument good =
        quickDocument(R"({"xauthPassword":"a","privateKeyPEM":""})", "pw");
    ASSERT_TRUE(pp::decode(good, "pw"));
    EXPECT_EQ(failure(good, "PW"), Kind::incorrectPassphrase);

    ProfileExportDocument doc = good;
    doc.encryption.sealed = base64Encode(std::string(27, 'x'));
    EXPECT_EQ(failure(doc, "pw"), Kind::incorrectPassphrase) << "too short for nonce and tag";
    doc = good;
    doc.encryption.salt = "c2FsdA";
    EXPECT_EQ(failure(doc, "pw"), Kind::malformed) << "unpadded salt";
    doc = good;
    doc.encryption.sealed = " " + good.encryption.sealed.substr(1);
    EXPECT_EQ(failure(doc, "pw"), Kind::malformed);
    doc = good;
    doc.encryption.rounds = pp::kMaxRounds + 1;
    EXPECT_EQ(failure(doc, "pw"), Kind::malformed) << "refused before any derivation";
    doc.encryption.rounds = -1000;
    EXPECT_EQ(failure(doc, "pw"), Kind::malformed);
    doc.encryption.rounds = 0;
    EXPECT_EQ(failure(doc, "pw"), Kind::keyDerivationFailed);
    EXPECT_EQ(failure(quickDocument(R"({"xauthPassword":"a"})", "pw"), "pw"), Kind::malformed)
        << "opened, but not a secrets record";

    EXPECT_EQ(ExportFileError::malformed().message(), "The profile file is damaged or incomplete.");
    EXPECT_EQ(ExportFileError::keyDerivationFailed().message(),
              "Could not derive the encryption key from the passphrase.");
    EXPECT_EQ(ExportFileError::randomFailed().message(),
              "Could not generate secure random data for encryption.");
}

} // namespace
} // namespace torvane
