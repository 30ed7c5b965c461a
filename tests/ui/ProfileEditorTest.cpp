#include "Torvane/core/ExportFile.h"
#include "Torvane/ui/CertificateRow.h"
#include "Torvane/ui/ProfileEditorView.h"
#include "tests/fakes/core/TrayTestBed.h"

#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace torvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class ProfileEditorTest : public ::testing::Test {
protected:
    // An editor on `profile` (stored first unless told otherwise) whose
    // dialogs answer from this fixture instead of opening.
    std::unique_ptr<ProfileEditorView> open(const VPNProfile& profile, bool stored = true) {
        if (stored) {
            store.add(profile);
        }
        auto editor = std::make_unique<ProfileEditorView>(connection, store);
        ProfileEditorDialogs dialogs;
        dialogs.chooseCertificateFile = [this](QWidget*) {
            return chosenFile;
        };
        dialogs.askExportPassphrase = [this](QWidget*) {
            return exportPassphrase;
        };
        dialogs.chooseExportPath = [this](QWidget*, const QString& suggested) {
            suggestedNames << suggested;
            return chosenFile;
        };
        dialogs.showAlert = [this](QWidget*, const QString& title, const QString& message) {
            alerts.emplace_back(title.toStdString(), message.toStdString());
        };
        editor->setDialogs(std::move(dialogs));
        editor->setProfile(profile);
        return editor;
    }

    template <class T> static T* child(const QWidget& editor, const char* name) {
        T* widget = editor.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    static bool shown(const QWidget& editor, const char* name) {
        return child<QWidget>(editor, name)->isVisibleTo(&editor);
    }

    static void chooseMethod(const QWidget& editor, VPNAuthMethod method) {
        auto* combo = child<QComboBox>(editor, "methodComboBox");
        const int index = combo->findData(QString::fromStdString(std::string(rawValue(method))));
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    static void trigger(const QWidget& editor, const char* actionName) {
        child<QAction>(editor, actionName)->trigger();
    }

    const VPNProfile& storedProfile(const Uuid& id) const {
        for (const auto& profile : store.profiles()) {
            if (profile.id == id) {
                return profile;
            }
        }
        ADD_FAILURE() << "profile not stored";
        return store.profiles().front();
    }

    testing::TrayTestBed bed;
    QTemporaryDir& dir = bed.dir;
    testing::MemorySecretStore& secretStore = bed.secrets;
    ProfileStore& store = bed.store;
    testing::FakeHelperClient& helper = bed.helper;
    ConnectionManager& connection = bed.connection;

    QString chosenFile;
    std::optional<QString> exportPassphrase;
    QStringList suggestedNames;
    std::vector<std::pair<std::string, std::string>> alerts;
};

TEST_F(ProfileEditorTest, AuthenticationRowsFollowTheMethod) {
    struct Rows {
        VPNAuthMethod method;
        bool user, password, psk, pskLocalID, certLocalID, ca, clientCert;
    };
    const Rows table[] = {
        {VPNAuthMethod::xauth, true, true, false, false, false, true, true},
        {VPNAuthMethod::certificate, false, false, false, false, true, true, true},
        {VPNAuthMethod::eapMSCHAPv2, true, true, false, false, false, true, false},
        {VPNAuthMethod::eapTLS, false, false, false, false, true, true, true},
        {VPNAuthMethod::psk, false, false, true, true, false, true, false},
        {VPNAuthMethod::pskMutual, false, false, true, true, false, false, false},
    };
    auto editor = open(VPNProfile());
    for (const Rows& rows : table) {
        SCOPED_TRACE(std::string(rawValue(rows.method)));
        chooseMethod(*editor, rows.method);
        EXPECT_EQ(shown(*editor, "userLineEdit"), rows.user);
        EXPECT_EQ(shown(*editor, "passwordLineEdit"), rows.password);
        EXPECT_EQ(shown(*editor, "pskLineEdit"), rows.psk);
        EXPECT_EQ(shown(*editor, "pskLocalIDLineEdit"), rows.pskLocalID);
        EXPECT_EQ(shown(*editor, "certLocalIDLineEdit"), rows.certLocalID);
        EXPECT_EQ(shown(*editor, "caCertificateRow"), rows.ca);
        EXPECT_EQ(shown(*editor, "clientCertificateRow"), rows.clientCert);
        EXPECT_EQ(shown(*editor, "clientKeyRow"), rows.clientCert);
    }
}

TEST_F(ProfileEditorTest, ChangingTheMethodSetsTheIkeVersionItIsTiedTo) {
    VPNProfile profile;
    profile.authMethod = VPNAuthMethod::xauth;
    profile.ikeVersion = 2; // as stored: loading is not a method change
    auto editor = open(profile);
    EXPECT_TRUE(child<QToolButton>(*editor, "ikev2Button")->isChecked());

    chooseMethod(*editor, VPNAuthMethod::certificate);
    EXPECT_EQ(editor->profile().ikeVersion, 2);
    chooseMethod(*editor, VPNAuthMethod::xauth);
    EXPECT_EQ(editor->profile().ikeVersion, 1);
    EXPECT_TRUE(child<QToolButton>(*editor, "ikev1Button")->isChecked());
    chooseMethod(*editor, VPNAuthMethod::psk);
    EXPECT_EQ(editor->profile().ikeVersion, 1);
    chooseMethod(*editor, VPNAuthMethod::eapTLS);
    EXPECT_EQ(editor->profile().ikeVersion, 2);

    // The user may still pick the other version afterwards.
    child<QToolButton>(*editor, "ikev1Button")->click();
    EXPECT_EQ(editor->profile().ikeVersion, 1);
}

TEST_F(ProfileEditorTest, SaveSplitsTheListTextsAndKeepsHiddenFields) {
    VPNProfile profile;
    profile.rekeyTimeIKE = "3600s";
    profile.priority = 4;
    profile.searchDomains = {"corp.example", "lab.example"};
    auto editor = open(profile);
    EXPECT_EQ(child<QLineEdit>(*editor, "searchLineEdit")->text(),
              QStringLiteral("corp.example lab.example"));

    auto* routes = child<QPlainTextEdit>(*editor, "routesTextEdit");
    routes->setPlainText(QStringLiteral(" 10.0.0.0/8, ,192.168.1.0/24 ,\n\n"));
    child<QPlainTextEdit>(*editor, "dnsTextEdit")->setPlainText(QStringLiteral("10.0.0.53\n\t"));
    QTest::keyClicks(child<QLineEdit>(*editor, "nameLineEdit"), QStringLiteral(" 2"));
    child<QCheckBox>(*editor, "preventIPv6CheckBox")->click();
    QSignalSpy saved(editor.get(), &ProfileEditorView::saved);
    trigger(*editor, "saveAction");

    const VPNProfile& stored = storedProfile(profile.id);
    EXPECT_THAT(stored.routes, ElementsAre("10.0.0.0/8", "192.168.1.0/24"));
    EXPECT_THAT(stored.dnsServers, ElementsAre("10.0.0.53"));
    EXPECT_EQ(stored.name, "New VPN 2");
    EXPECT_TRUE(stored.preventIPv6Leak);
    EXPECT_EQ(stored.rekeyTimeIKE, "3600s");
    EXPECT_EQ(stored.priority, 4);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_THAT(alerts, IsEmpty());
}

TEST_F(ProfileEditorTest, SecretsGoToTheSecretStoreAndAFailedWriteIsReported) {
    VPNProfile profile;
    profile.authMethod = VPNAuthMethod::psk;
    auto editor = open(profile);
    QTest::keyClicks(child<QLineEdit>(*editor, "pskLineEdit"), QStringLiteral("s3cret"));
    trigger(*editor, "saveAction");
    EXPECT_EQ(store.secrets(profile.id).xauthPassword, "s3cret");

    secretStore.failWrites = -25308;
    QTest::keyClicks(child<QLineEdit>(*editor, "remoteAddrLineEdit"),
                     QStringLiteral("vpn.example"));
    trigger(*editor, "saveAction");
    EXPECT_THAT(alerts, ElementsAre(Pair("Couldn’t Save Secrets",
                                         "The password and keys couldn’t be saved to your "
                                         "keyring (it may be locked). Unlock your keyring and "
                                         "Save again.")));
    EXPECT_EQ(storedProfile(profile.id).remoteAddr, "vpn.example");
}

TEST_F(ProfileEditorTest, CertificateFilesAreStoredUnchangedAndBadOnesRefused) {
    VPNProfile profile;
    profile.authMethod = VPNAuthMethod::certificate;
    auto editor = open(profile);
    auto* caRow = child<CertificateRow>(*editor, "caCertificateRow");
    EXPECT_EQ(caRow->stateLabel()->text(), QStringLiteral("Not set"));

    // Stored byte for byte: byte order mark and trailing blank line included.
    const QByteArray pem =
        "\xEF\xBB\xBF-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n\n";
    chosenFile = bed.writeFile(QStringLiteral("ca.pem"), pem);
    caRow->importButton()->click();
    EXPECT_EQ(caRow->stateLabel()->text(), QStringLiteral("Loaded"));
    EXPECT_EQ(editor->profile().caCertPEM, pem.toStdString());

    chosenFile = bed.writeFile(QStringLiteral("key.pem"), "-----BEGIN PRIVATE KEY-----\n");
    child<CertificateRow>(*editor, "clientKeyRow")->importButton()->click();
    EXPECT_EQ(editor->secrets().privateKeyPEM, "-----BEGIN PRIVATE KEY-----\n");

    chosenFile = bed.writeFile(QStringLiteral("ca.der"), QByteArray("\x30\x82\xff\xfe", 4));
    caRow->importButton()->click();
    chosenFile = dir.filePath(QStringLiteral("missing.pem"));
    caRow->importButton()->click();
    chosenFile = bed.writeFile(QStringLiteral("huge.pem"), QByteArray(2 * 1024 * 1024, 'A'));
    caRow->importButton()->click();
    ASSERT_EQ(alerts.size(), 3U);
    for (const auto& alert : alerts) {
        EXPECT_EQ(alert.first, "Couldn’t Import File");
    }
    EXPECT_EQ(editor->profile().caCertPEM, pem.toStdString());

    // Cancelling the dialog changes nothing.
    chosenFile.clear();
    caRow->importButton()->click();
    EXPECT_EQ(alerts.size(), 3U);

    // A method without a CA row hides it but keeps the certificate.
    chooseMethod(*editor, VPNAuthMethod::pskMutual);
    EXPECT_FALSE(shown(*editor, "caCertificateRow"));
    trigger(*editor, "saveAction");
    EXPECT_EQ(storedProfile(profile.id).caCertPEM, pem.toStdString());
}

TEST_F(ProfileEditorTest, ExportSuggestsASafeNameAndAlwaysWritesATorvaneFile) {
    VPNProfile profile;
    profile.name = " a/b:c ";
    secretStore.write(profile.id.upperText(), R"({"xauthPassword":"pw","privateKeyPEM":""})");
    auto editor = open(profile);
    exportPassphrase = QStringLiteral("correct horse");
    chosenFile = dir.filePath(QStringLiteral("out.json"));
    // Written over a file others could read, the export is the owner's alone.
    const QString target = chosenFile + QStringLiteral(".torvane");
    bed.writeFile(QStringLiteral("out.json.torvane"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    trigger(*editor, "exportAction");

    EXPECT_THAT(suggestedNames, ElementsAre(QStringLiteral("a-b-c.torvane")));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const auto document = ExportFile::readDocument(written.readAll().toStdString());
    ASSERT_TRUE(document);
    const auto opened = ExportFile::decode(*document, "correct horse");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->second.xauthPassword, "pw");

    // A blank name; a folder that cannot be written reports the failure.
    child<QLineEdit>(*editor, "nameLineEdit")->clear();
    emit child<QLineEdit>(*editor, "nameLineEdit")->textEdited(QString());
    chosenFile = dir.filePath(QStringLiteral("no/such/folder/x.torvane"));
    trigger(*editor, "exportAction");
    EXPECT_EQ(suggestedNames.last(), QStringLiteral("profile.torvane"));
    ASSERT_EQ(alerts.size(), 1U);
    EXPECT_EQ(alerts[0].first, "Couldn’t Export Profile");

    // Cancelling the passphrase sheet asks for no path.
    exportPassphrase.reset();
    trigger(*editor, "exportAction");
    EXPECT_EQ(suggestedNames.size(), 2);
}

TEST_F(ProfileEditorTest, ConnectSavesFirstAndDisconnectFollowsTheStatus) {
    VPNProfile profile;
    profile.authMethod = VPNAuthMethod::certificate;
    auto editor = open(profile);
    auto* connectAction = child<QAction>(*editor, "connectAction");
    EXPECT_EQ(connectAction->text(), QStringLiteral("Connect"));

    QTest::keyClicks(child<QLineEdit>(*editor, "remoteAddrLineEdit"), QStringLiteral("gw.example"));
    connectAction->trigger();
    EXPECT_EQ(storedProfile(profile.id).remoteAddr, "gw.example");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection.busy(); }));
    ASSERT_EQ(helper.started().size(), 1U);
    EXPECT_EQ(helper.started()[0].profile.remoteAddr, "gw.example");

    VPNRuntimeStatus status;
    VPNTunnelStatus tunnel;
    tunnel.profileID = profile.id.upperText();
    tunnel.state = VPNConnState::connecting;
    status.tunnels.push_back(tunnel);
    connection.setStatus(status);
    EXPECT_EQ(connectAction->text(), QStringLiteral("Disconnect"));
    connectAction->trigger();
    EXPECT_FALSE(connectAction->isEnabled()); // busy until the helper answers
    ASSERT_TRUE(QTest::qWaitFor([&] { return connectAction->isEnabled(); }));
    EXPECT_THAT(helper.stopped(), ElementsAre(profile.id.upperText()));
}

TEST_F(ProfileEditorTest, DnsmasqCaptionsFollowTheConfigAndTheDnsServers) {
    auto editor = open(VPNProfile());
    EXPECT_FALSE(shown(*editor, "dnsmasqBlock"));
    child<QCheckBox>(*editor, "dnsmasqCheckBox")->click();
    EXPECT_TRUE(shown(*editor, "dnsmasqBlock"));
    EXPECT_TRUE(editor->profile().dnsmasqEnabled);

    auto* caption = child<QLabel>(*editor, "dnsmasqCaptionLabel");
    auto* configLabel = child<QLabel>(*editor, "dnsmasqConfigLabel");
    EXPECT_TRUE(shown(*editor, "dnsmasqCaptionLabel")) << "no servers: says where it forwards";
    const QString generatedCaption = caption->text();
    const QString generatedLabel = configLabel->text();

    child<QPlainTextEdit>(*editor, "dnsTextEdit")->setPlainText(QStringLiteral("10.0.0.53"));
    EXPECT_FALSE(shown(*editor, "dnsmasqCaptionLabel"));

    child<QPlainTextEdit>(*editor, "dnsmasqConfigTextEdit")
        ->setPlainText(QStringLiteral("port=53\n"));
    EXPECT_EQ(editor->profile().dnsmasqConfig, "port=53\n");
    EXPECT_NE(configLabel->text(), generatedLabel);
    EXPECT_TRUE(shown(*editor, "dnsmasqCaptionLabel"));
    EXPECT_NE(caption->text(), generatedCaption);
    // The path the tip names is the one the proxy writes.
    EXPECT_TRUE(caption->text().contains(QStringLiteral("/run/torvane/run/upstream.resolv.conf")));
}

TEST_F(ProfileEditorTest, KeepaliveIntervalTakesOnlyWholeNumbers) {
    auto editor = open(VPNProfile());
    auto* interval = child<QLineEdit>(*editor, "keepaliveIntervalLineEdit");
    EXPECT_EQ(interval->text(), QStringLiteral("30"));
    interval->selectAll();
    QTest::keyClicks(interval, QStringLiteral("4x5.5"));
    EXPECT_EQ(interval->text(), QStringLiteral("455"));
    EXPECT_EQ(editor->profile().keepaliveInterval, 455);
    interval->selectAll();
    QTest::keyClick(interval, Qt::Key_Backspace);
    emit interval->editingFinished();
    EXPECT_EQ(interval->text(), QStringLiteral("455"));
}

TEST_F(ProfileEditorTest, AnUnstoredProfileIsSavedUnderItsOwnId) {
    VPNProfile profile;
    profile.name = "Fresh";
    auto editor = open(profile, /*stored=*/false);
    EXPECT_EQ(child<QLineEdit>(*editor, "nameLineEdit")->text(), QStringLiteral("Fresh"));
    trigger(*editor, "saveAction");
    ASSERT_EQ(store.profiles().size(), 1U);
    EXPECT_EQ(store.profiles()[0].id, profile.id);
    EXPECT_THAT(secretStore.items(), ElementsAre(Pair(profile.id.upperText(), ::testing::_)));
}

} // namespace
} // namespace torvane
