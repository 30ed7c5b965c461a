#pragma once

#include "helper/engine/VPNEngine.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeDynamicStore.h"
#include "tests/fakes/FakeFirewall.h"
#include "tests/fakes/FakeIpv6Control.h"
#include "tests/fakes/FakeOwnProcesses.h"
#include "tests/fakes/FakeProcessLauncher.h"
#include "tests/fakes/FakeRoutes.h"
#include "tests/fakes/RecordingCommandRunner.h"

#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace torvane::testing {

class FakeViciConnector;

class FakeViciEvents final : public ViciEvents {
public:
    explicit FakeViciEvents(FakeViciConnector& connector) : m_connector(connector) {}
    bool registerEvent(const std::string& event) override;
    void close() override;

private:
    FakeViciConnector& m_connector;
};

/// Keeps what happened to its subscriptions, which the engine owns and
/// destroys when it closes them. Its commands go through the recording
/// runner as the program "vici" ("vici initiate NAME", "vici list-sas NAME",
/// "vici list-all-sas"), so tests script and order them with the other
/// calls. A listing's canned answer is the text `swanctl --list-sas` prints.
class FakeViciConnector final : public ViciConnector {
public:
    explicit FakeViciConnector(RecordingCommandRunner& runner) : m_runner(runner) {}
    std::unique_ptr<ViciEvents> connect(const std::string& uri) override;
    CommandResult initiate(const std::string& uri, const std::string& child,
                           std::chrono::duration<double> timeout) override;
    Expected<std::vector<IkeSaState>, std::string>
    listSAs(const std::string& uri, const std::optional<std::string>& ike,
            std::chrono::duration<double> timeout) override;

    bool failConnect = false;
    /// The subscription handed out last; valid until the engine closes it.
    FakeViciEvents* last = nullptr;

private:
    RecordingCommandRunner& m_runner;
};

struct Reply {
    std::int64_t code = 0;
    std::string message;
    friend bool operator==(const Reply&, const Reply&) = default;
};
void PrintTo(const Reply& reply, std::ostream* out);

/// An engine over fakes, with a bundle whose charon and swanctl exist, a
/// temporary staging root, and a charon that creates its VICI socket when
/// launched. swanctl answers as a gateway that accepts every tunnel.
class EngineTest : public ::testing::Test {
protected:
    EngineTest();
    ~EngineTest() override;

    /// An engine over the fixture's fakes, journaling to journalPath().
    std::unique_ptr<VPNEngine> makeEngine();
    std::string journalPath() const { return m_base + "/journal.json"; }

    VPNProfile profile(const std::string& name, std::int64_t priority = 0) const;
    VPNSecrets secrets() const { return {"pw", "-----BEGIN PRIVATE KEY-----\n"}; }

    /// Sends one engine command and waits for its reply.
    Reply command(const std::function<void(CommandReply)>& send);
    Reply start(const VPNProfile& profile);
    Reply stop(const std::string& profileID);
    Reply stopAll();
    Reply forceKillAll();
    void setPriorities(std::vector<std::string> ids);
    /// Waits until everything queued so far has run.
    void drainQueue();
    /// Advances the fake clock and waits until the firings, the keepalive
    /// pings they start and the results those post have all run.
    void advance(double seconds);
    /// Keepalive pings wait until runHeldPings() instead of running at once.
    bool holdPings = false;
    void runHeldPings();

    /// Makes swanctl answer the initiation of `profile` as a gateway would,
    /// assigning `vip`.
    void acceptTunnel(const VPNProfile& profile, const std::string& vip);

    std::string swanctl() const { return m_base + "/Resources/strongswan/sbin/swanctl"; }
    std::string charon() const { return m_base + "/Resources/strongswan/libexec/ipsec/charon"; }
    std::string uri() const { return "unix://" + m_staging + "/charon.vici"; }
    std::string swanctlLine(const std::string& args) const;
    static std::string viciLine(const std::string& args) { return "vici " + args; }
    std::vector<std::string> logLines() const;
    /// Every command line and every routing call ("routes: " + the fake's
    /// line), in the order they happened.
    std::vector<std::string> timeline() const;
    /// Forgets the commands and routing calls so far.
    void clearCalls();

    RecordingCommandRunner m_runner;
    FakeRoutes m_routes;
    FakeFirewall m_firewall;
    FakeIpv6Control m_ipv6;
    FakeProcessLauncher m_launcher;
    FakeViciConnector m_vici{m_runner};
    FakeClock m_clock;
    FakeOwnProcesses m_processes;
    /// Sleep/wake messages, once the engine registered for them.
    PowerMessageHandler m_power;
    /// The store the engine opened, once it did.
    FakeDynamicStore* m_store = nullptr;
    std::string m_base;
    std::string m_staging;
    std::unique_ptr<VPNEngine> m_engine;

private:
    std::mutex m_pingMutex;
    std::vector<std::function<void()>> m_heldPings;
    mutable std::mutex m_logMutex;
    std::vector<std::string> m_log;
    std::vector<std::string> m_timeline;
};

} // namespace torvane::testing
