#include "ProfilePortability.h"

#include "Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace torvane {
namespace {

namespace pp = ProfilePortability;
using Kind = ProfilePortabilityError::Kind;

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
ProfileExportDocument quickDocument(const std::string& plaintext, const std::string& passphrase) {
    const std::string salt(16, 's');
    const auto box = pp::seal(plaintext, passphrase, salt, std::string(12, 'n'), 1000);
    EXPECT_TRUE(box);
    ProfileExportDocument document;
    document.name = "Quick";
    document.profile = sampleProfile();
    document.encryption.rounds = 1000;
    document.encryption.salt = base64Encode(salt);
    document.encryption.sealed = box ? base64Encode(*box) : "";
    return document;
}

TEST(ProfilePortability, ExportedFileImportsWithItsPassphraseOnly) {
    const VPNProfile profile = sampleProfile();
    const VPNSecrets secrets{"pre-shared/key", "-----BEGIN PRIVATE KEY-----\n..."};
    const std::string passphrase = " gr\u00fcn ";
    const auto first = pp::makeExportData(profile, secrets, passphrase);
    const auto second = pp::makeExportData(profile, secrets, passphrase);
    ASSERT_TRUE(first && second);

    const auto document = pp::readDocument(*first);
    ASSERT_TRUE(document);
    const auto other = pp::readDocument(*second);
    ASSERT_TRUE(other);
    EXPECT_EQ(document->name, "Office / HQ");
    EXPECT_EQ(document->profile, profile);
    EXPECT_EQ(document->encryption.rounds, 200000);
    EXPECT_EQ(base64Decode(document->encryption.salt)->size(), 16u);
    EXPECT_NE(document->encryption.salt, other->encryption.salt);
    EXPECT_NE(document->encryption.sealed, other->encryption.sealed);

    const auto imported = pp::decode(*document, passphrase);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->second, secrets);
    EXPECT_NE(imported->first.id, profile.id);
    VPNProfile sameButId = imported->first;
    sameButId.id = profile.id;
    EXPECT_EQ(sameButId, profile);
    EXPECT_TRUE(pp::decode(*other, passphrase));

    const auto trimmed = pp::decode(*document, "gr\u00fcn");
    ASSERT_FALSE(trimmed);
    EXPECT_EQ(trimmed.error().message(),
              "Incorrect passphrase \u2014 the secrets couldn\u2019t be decrypted.");
}

TEST(ProfilePortability, FileTextIsPrettySortedAndEscapesSlashes) {
    ProfileExportDocument document;
    document.name = "Office / HQ";
    document.profile = sampleProfile();
    document.encryption.salt = "c2FsdA==";
    document.encryption.sealed = "ab/+";
    EXPECT_EQ(pp::encodeDocument(document), R"({
  "encryption" : {
    "cipher" : "AES-256-GCM",
    "kdf" : "PBKDF2-HMAC-SHA256",
    "rounds" : 200000,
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
  "version" : 1
})");
}

// Expected box precomputed outside this code: the key with
// `openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:'correct horse'
//  -kdfopt hexsalt:00112233445566778899aabbccddeeff -kdfopt iter:1000 PBKDF2`,
// the ciphertext with `openssl enc -aes-256-ctr -K <key>
//  -iv 000102030405060708090a0b00000002` (GCM's counter mode for a 12-byte
// nonce), the tag with Python's cryptography AESGCM over the same inputs.
TEST(ProfilePortability, SealedBoxMatchesIndependentAesGcm) {
    const std::string plaintext = R"({"privateKeyPEM":"","xauthPassword":"s3cr\/t"})";
    const std::string salt = fromHex("00112233445566778899aabbccddeeff");
    const std::string nonce = fromHex("000102030405060708090a0b");
    const std::string expected =
        nonce +
        fromHex("61ac70c59c70f6d8727846c45fc603c9c473d87648f390948e7566f0a2f1892fde0e0d51a43efc"
                "1720c209d7ebb3") +
        fromHex("6b1c7f0bd4266a281a224c885b4d202f");
    const auto box = pp::seal(plaintext, "correct horse", salt, nonce, 1000);
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, expected);

    ProfileExportDocument document;
    document.encryption.rounds = 1000;
    document.encryption.salt = base64Encode(salt);
    document.encryption.sealed = base64Encode(expected);
    const auto opened = pp::decode(document, "correct horse");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->second, (VPNSecrets{"s3cr/t", ""}));
}

TEST(ProfilePortability, UnreadableFilesAreRefusedWithTheirReason) {
    const std::string text = pp::encodeDocument(quickDocument("{}", "pw"));
    const auto refusal = [&](auto&& change) {
        auto json = nlohmann::json::parse(text);
        change(json);
        const auto result = pp::readDocument(json.dump());
        return result ? std::string("accepted") : result.error().message();
    };
    const std::string notOurs = "This isn\u2019t a Torvane profile file.";
    EXPECT_EQ(refusal([](auto& j) { j["version"] = 2; }),
              "This profile file uses a newer format (version 2) than this app understands.");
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

TEST(ProfilePortability, DamagedSecretsAreRefusedWithTheirReason) {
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

    EXPECT_EQ(ProfilePortabilityError::malformed().message(),
              "The profile file is damaged or incomplete.");
    EXPECT_EQ(ProfilePortabilityError::keyDerivationFailed().message(),
              "Could not derive the encryption key from the passphrase.");
    EXPECT_EQ(ProfilePortabilityError::randomFailed().message(),
              "Could not generate secure random data for encryption.");
}

} // namespace
} // namespace torvane
