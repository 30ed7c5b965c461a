// Run by secret_service_session.sh: SecretService.* against a private
// gnome-keyring-daemon, NoSecretService.* in a separate process.
#include "Torvane/core/LibsecretStore.h"
#include "Torvane/core/ProfileStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace torvane {
namespace {

constexpr const char* kService = "kv.kelvor.torvane.secrets";

std::string run(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return output;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        output.append(buffer, n);
    }
    return output;
}

// What the Secret Service itself holds for one account, as secret-tool sees
// it: one "[path]" line per item on standard output.
int itemCount(const std::string& account) {
    const std::string out = run(std::string("secret-tool search --all service ") + kService +
                                " account " + account + " 2>/dev/null");
    int count = 0;
    for (std::size_t at = 0; at < out.size(); at = out.find('\n', at) + 1) {
        count += out[at] == '[' ? 1 : 0;
        if (out.find('\n', at) == std::string::npos) {
            break;
        }
    }
    return count;
}

std::string lookup(const std::string& account) {
    return run(std::string("secret-tool lookup service ") + kService + " account " + account +
               " 2>/dev/null");
}

class SecretService : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings settings{dir.filePath("Torvane.conf"), QSettings::IniFormat};
    LibsecretStore secretStore;
    ProfileStore store{settings, secretStore};
};

TEST_F(SecretService, StoreKeepsExactlyOneItemPerProfile) {
    VPNProfile profile;
    const std::string account = profile.id.upperText();
    const VPNSecrets first{"pass/word", "-----BEGIN PRIVATE KEY-----\nAAAA\n"};

    const auto [imported, saved] = store.importProfile(profile, first);
    ASSERT_TRUE(saved);
    EXPECT_EQ(store.secrets(profile.id), first);
    EXPECT_EQ(itemCount(account), 1);
    EXPECT_EQ(lookup(account), encodeSecrets(first));

    const VPNSecrets second{"changed", ""};
    ASSERT_TRUE(store.saveSecrets(second, profile.id));
    EXPECT_EQ(itemCount(account), 1);
    EXPECT_EQ(store.secrets(profile.id), second);

    store.remove(profile);
    EXPECT_EQ(itemCount(account), 0);
    EXPECT_EQ(store.secrets(profile.id), (VPNSecrets{"", ""}));
}

TEST_F(SecretService, ItemsOfAnotherSchemaAreReplacedAndRead) {
    const Uuid id = Uuid::random();
    const std::string account = id.upperText();
    // secret-tool stores under its own generic schema; only service and
    // account must matter.
    run("printf '%s' '{\"xauthPassword\":\"cli\",\"privateKeyPEM\":\"\"}' | secret-tool store "
        "--label=other service " +
        std::string(kService) + " account " + account);
    ASSERT_EQ(itemCount(account), 1);
    EXPECT_EQ(store.secrets(id), (VPNSecrets{"cli", ""}));

    ASSERT_TRUE(store.saveSecrets({"app", ""}, id));
    EXPECT_EQ(itemCount(account), 1);
    EXPECT_EQ(store.secrets(id), (VPNSecrets{"app", ""}));

    EXPECT_EQ(store.secrets(Uuid::random()), (VPNSecrets{"", ""}));
    secretStore.remove(account);
    EXPECT_EQ(itemCount(account), 0);
}

TEST(NoSecretService, ReadsAreEmptyAndWritesFailWithoutHanging) {
    // A socket that was bound and closed: the address exists but refuses.
    QTemporaryDir dir;
    const std::string path = dir.filePath("dead-bus").toStdString();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);

    LibsecretStore secretStore;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(secretStore.write("ACCOUNT", "value"), 0);
    EXPECT_EQ(secretStore.read("ACCOUNT"), std::nullopt);
    secretStore.remove("ACCOUNT");
    // Far below D-Bus's 25 s call limit: a refused connection must not be
    // waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

} // namespace
} // namespace torvane
