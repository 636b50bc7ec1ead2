#include "settings/Config.h"

#include "platform/AnsiText.h"
#include "platform/MailLibrary.h"
#include "settings/Settings.h"
#include "support/FakeRemoteAccess.h"
#include "support/FakeWindowSystem.h"
#include "support/SmtpSink.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::FakeWindowSystem;
using testsupport::TestFolder;

namespace {

class ConfigTest : public ::testing::Test {
protected:
    TestFolder folder{false};
    AppState state{folder.folder()};
    FakeWindowSystem ui;
    testsupport::FakeRemoteAccess ras;

    void SetUp() override {
        ras.entries = {QStringLiteral("isp"), QStringLiteral("backup")};
        general("DIAL_ENTRY", "isp");
        general("DIAL_USER", "operator");
        general("DIAL_PWD", "secret");
        general("EMARGE_SOUND", "/usr/share/sounds/alarm.wav");
        general("mINTERVAL", "5");
        general("USED_LAN", "0");
        general("RETRY", "2");
        general("TEL1", "03");
        general("TEL2", "1234");
        general("TEL3", "5678");
        general("TEL4", "090");
        general("TEL5", "1111");
        general("TEL6", "2222");
        general("COMPORT", "2");
        general("COMSETTING", "19200,N,8,1");
        WriteIniKey(state, kSettingsSection, QStringLiteral("SERVER_CNT"), QStringLiteral("1"),
                    kServerListFile);
        WriteIniKey(state, kSettingsSection, QStringLiteral("SERVER_NAME1"),
                    QStringLiteral("127.0.0.1"), kServerListFile);
        WriteIniKey(state, kSettingsSection, QStringLiteral("SERVER_CHECK1"), QStringLiteral("1"),
                    kServerListFile);
    }
    void general(const char* key, const char* value) {
        WriteIniKey(state, kSettingsSection, QLatin1String(key), QString::fromUtf8(value),
                    kGeneralFile);
    }
    QString stored(const char* key) const {
        return ReadIniKey(state, kSettingsSection, QLatin1String(key), kGeneralFile);
    }
    template <typename T> static T* get(Config& c, const char* name) {
        return c.findChild<T*>(QLatin1String(name));
    }
    static QLineEdit* edit(Config& c, const char* name) { return get<QLineEdit>(c, name); }
    static void ok(Config& c) { get<QPushButton>(c, "OK")->click(); }
};

} // namespace

TEST_F(ConfigTest, LoadsTheSettingsAndTheDialupEntries) {
    Config c(state, ui, ras);
    EXPECT_EQ(c.windowTitle(), QStringLiteral("CONFIG"));
    EXPECT_EQ(state.WindowOpen, 1);
    EXPECT_EQ(get<QLabel>(c, "S_CNT")->text(), QStringLiteral("1 件"));
    auto* rasent = get<QComboBox>(c, "RASENT");
    EXPECT_EQ(rasent->count(), 2);
    EXPECT_EQ(rasent->currentText(), QStringLiteral("isp"));
    EXPECT_EQ(edit(c, "RASPWD")->text(), QStringLiteral("secret"));
    EXPECT_EQ(edit(c, "MIN")->text(), QStringLiteral("5"));
    EXPECT_EQ(edit(c, "Com")->text(), QStringLiteral("2"));
    EXPECT_EQ(edit(c, "TEL6")->text(), QStringLiteral("2222"));
    EXPECT_FALSE(get<QCheckBox>(c, "LAN")->isChecked());
    EXPECT_EQ(get<QPushButton>(c, "OK")->text(), QStringLiteral("O　K"));

    // No way out for the operator but OK: the window manager's close and
    // Escape leave it open. The program's own unloading (a quit, the end of
    // the session) is never refused.
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    EXPECT_FALSE(c.windowFlags() & Qt::WindowCloseButtonHint);
    QCloseEvent byOperator; // as the window manager's close (Alt+F4) arrives
    QSpontaneKeyEvent::setSpontaneous(&byOperator);
    QCoreApplication::instance()->notify(&c, &byOperator); // sendEvent would clear the mark
    EXPECT_FALSE(byOperator.isAccepted());
    QTest::keyClick(&c, Qt::Key_Escape);
    EXPECT_TRUE(c.isVisible());
    c.close();
    EXPECT_FALSE(c.isVisible());
    EXPECT_EQ(c.result(), QDialog::Rejected);
    EXPECT_EQ(state.WindowOpen, 0);
}

TEST_F(ConfigTest, DefaultsShowWhereTheStoredValueIsZeroOrEmpty) {
    general("mINTERVAL", "0");
    general("RETRY", "");
    general("COMPORT", "");
    general("COMSETTING", "");
    general("DIAL_ENTRY", "gone-from-the-phone-book");
    Config c(state, ui, ras);
    EXPECT_EQ(edit(c, "MIN")->text(), QStringLiteral("1"));
    EXPECT_EQ(edit(c, "RETRY")->text(), QStringLiteral("1"));
    EXPECT_EQ(edit(c, "Com")->text(), QStringLiteral("1"));
    EXPECT_EQ(edit(c, "Setting")->text(), QStringLiteral("9600,N,8,1"));
    EXPECT_EQ(get<QComboBox>(c, "RASENT")->currentText(), QString());
}

TEST_F(ConfigTest, EveryCheckInItsOrderWithItsFocus) {
    Config c(state, ui, ras);
    c.show();
    QApplication::setActiveWindow(&c);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c));
    struct Step {
        std::function<void()> spoil;
        const char* message;
        const char* focus;
    };
    const Step steps[] = {
        {[&] { get<QComboBox>(c, "RASENT")->setCurrentIndex(-1); },
         "【検証エントリー】を選択してください。", "RASENT"},
        {[&] {
             get<QComboBox>(c, "RASENT")->setCurrentIndex(1);
             edit(c, "RASUSER")->clear();
         },
         "【検証ユーザー名】を入力してください。", "RASUSER"},
        {[&] {
             edit(c, "RASUSER")->setText(QStringLiteral("u"));
             edit(c, "RASPWD")->clear();
         },
         "【検証パスワード】を入力してください。", "RASPWD"},
        {[&] {
             edit(c, "RASPWD")->setText(QStringLiteral("p"));
             edit(c, "EMARGE")->clear();
         },
         "【異常時音】を入力してください。", "EMARGE"},
        {[&] { edit(c, "EMARGE")->setText(QStringLiteral("/snd/alarm.wave")); },
         "【異常時音】にはWAVファイルを指定してください。", "EMARGE"},
        {[&] {
             edit(c, "EMARGE")->setText(QStringLiteral("/snd/alarm.WAV"));
             edit(c, "MIN")->setText(QStringLiteral("0"));
         },
         "【検証間隔】を入力してください。", "MIN"},
        {[&] {
             edit(c, "MIN")->setText(QStringLiteral("-3"));
             edit(c, "RETRY")->clear();
         },
         "【リトライ回数】を入力してください。", "RETRY"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.message);
        ui.messages.clear();
        s.spoil();
        ok(c);
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages[0].text, QString::fromUtf8(s.message));
        EXPECT_EQ(ui.messages[0].icon, platform::MessageIcon::Critical);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(s.focus));
        EXPECT_EQ(state.WindowOpen, 1);
        EXPECT_EQ(stored("DIAL_USER"), QStringLiteral("operator"))
            << "saved before every check passed";
    }
    EXPECT_EQ(edit(c, "EMARGE")->text(), QStringLiteral("/snd/alarm.WAV"));
    ui.messages.clear();
    edit(c, "EMARGE")->setText(QStringLiteral("/snd/alarm.wave"));
    edit(c, "RETRY")->setText(QStringLiteral("3"));
    ok(c);
    EXPECT_EQ(edit(c, "EMARGE")->text(), QString()) << "a refused sound file is emptied";

    edit(c, "EMARGE")->setText(QStringLiteral("/snd/alarm.wav"));
    ui.messages.clear();
    ok(c);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(state.WindowOpen, 0);
    EXPECT_EQ(c.result(), QDialog::Accepted);
    EXPECT_EQ(stored("mINTERVAL"), QStringLiteral("-3"));
    EXPECT_EQ(state.mINTERVAL, -3);
    EXPECT_EQ(stored("DIAL_ENTRY"), QStringLiteral("backup"));
}

TEST_F(ConfigTest, NoServersStopsEveryOk) {
    WriteIniKey(state, kSettingsSection, QStringLiteral("SERVER_CNT"), QStringLiteral("0"),
                kServerListFile);
    Config c(state, ui, ras);
    EXPECT_EQ(get<QLabel>(c, "S_CNT")->text(), QStringLiteral("0 件"));
    ok(c);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("【検証サーバー】を入力してください。"));

    // Raised through the editor, the count lets OK pass.
    ui.onModal = [](QDialog& d) {
        if (d.objectName() == QLatin1String("LIST")) {
            d.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
            d.reject();
        }
    };
    ui.onModal = [&, outer = ui.onModal](QDialog& d) {
        if (d.objectName() == QLatin1String("frmINPUT")) {
            d.findChild<QLineEdit*>(QStringLiteral("Sname"))->setText(QStringLiteral("10.0.0.1"));
            d.reject();
        } else {
            outer(d);
        }
    };
    get<QPushButton>(c, "Command1")->click();
    EXPECT_EQ(get<QLabel>(c, "S_CNT")->text(), QStringLiteral("1 件"));
    ui.messages.clear();
    ok(c);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(ReadIniKey(state, kSettingsSection, QStringLiteral("SERVER_NAME1"), kServerListFile),
              QStringLiteral("10.0.0.1"));
}

// Digits typed through an input method in full-width mode count as digits
// in the numeric fields, and are saved as the digits they stand for.
TEST_F(ConfigTest, FullWidthDigitsAreNumbers) {
    Config c(state, ui, ras);
    edit(c, "MIN")->setText(QStringLiteral("１０"));
    edit(c, "RETRY")->setText(QStringLiteral("２"));
    ok(c);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.value(0).text.toStdString();
    EXPECT_EQ(stored("mINTERVAL"), QStringLiteral("10"));
    EXPECT_EQ(stored("RETRY"), QStringLiteral("2"));
    EXPECT_EQ(state.mINTERVAL, 10);
}

// Telephone fields: full-width digits become digits; what a modem cannot
// dial is refused, naming the field, before anything is saved. A field
// that is not saved (its number is incomplete) is not checked.
TEST_F(ConfigTest, TelephoneFieldsTakeWhatAModemDials) {
    const struct {
        const char* field;
        const char* typed;
        const char* refusedAs; // label, or nullptr when saved
        const char* key;
        const char* stored;
    } rows[] = {
        {"TEL1", "０６", nullptr, "TEL1", "06"},
        {"TEL2", "５５５５", nullptr, "TEL2", "5555"},
        {"TEL6", "２２ー２２", nullptr, "TEL6", "22-22"},
        {"TEL3", "56?8", "緊急連絡先", "TEL3", "5678"},
        {"TEL5", "11;1", "緊急連絡先2", "TEL5", "1111"},
        {"TEL4", "０９０ｘ", "緊急連絡先2", "TEL4", "090"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        ui.messages.clear();
        Config c(state, ui, ras);
        c.show();
        QApplication::setActiveWindow(&c);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&c));
        edit(c, r.field)->setText(QString::fromUtf8(r.typed));
        ok(c);
        if (r.refusedAs) {
            ASSERT_EQ(ui.messages.size(), 1);
            EXPECT_EQ(ui.messages[0].text,
                      QStringLiteral("【") + QString::fromUtf8(r.refusedAs) +
                          QStringLiteral(
                              "】にはダイヤルできる電話番号（数字、-、*、#）を入力してください。"));
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(r.field));
            EXPECT_EQ(state.WindowOpen, 1);
        } else {
            EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.value(0).text.toStdString();
        }
        EXPECT_EQ(stored(r.key), QString::fromUtf8(r.stored));
        c.close();
    }
    Config c(state, ui, ras);
    edit(c, "TEL1")->clear();
    edit(c, "TEL2")->setText(QStringLiteral("x"));
    ui.messages.clear();
    ok(c);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(stored("TEL2"), QStringLiteral("5555"));
}

TEST_F(ConfigTest, ALanKeepsTheDialupKeys) {
    Config c(state, ui, ras);
    auto* lan = get<QCheckBox>(c, "LAN");
    lan->click();
    EXPECT_FALSE(edit(c, "RASUSER")->isEnabled());
    EXPECT_FALSE(get<QComboBox>(c, "RASENT")->isEnabled());
    edit(c, "RASUSER")->clear();
    ok(c);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(stored("USED_LAN"), QStringLiteral("1"));
    EXPECT_EQ(stored("DIAL_USER"), QStringLiteral("operator"));
    EXPECT_EQ(stored("DIAL_PWD"), QStringLiteral("secret"));

    Config again(state, ui, ras);
    EXPECT_TRUE(get<QCheckBox>(again, "LAN")->isChecked());
    EXPECT_EQ(edit(again, "RASUSER")->text(), QString());
}

TEST_F(ConfigTest, IncompleteNumbersKeepTheStoredTelephoneAndSerialKeys) {
    {
        Config c(state, ui, ras);
        edit(c, "TEL5")->clear();
        edit(c, "TEL2")->setText(QStringLiteral("9999"));
        edit(c, "Com")->setText(QStringLiteral("/dev/ttyACM0"));
        ok(c);
    }
    EXPECT_EQ(stored("TEL2"), QStringLiteral("9999"));
    EXPECT_EQ(stored("TEL5"), QStringLiteral("1111")) << "the old second number stays";
    EXPECT_EQ(stored("COMPORT"), QStringLiteral("/dev/ttyACM0"));
    {
        Config c(state, ui, ras);
        EXPECT_EQ(edit(c, "Com")->text(), QStringLiteral("/dev/ttyACM0"));
        edit(c, "TEL1")->clear();
        edit(c, "TEL4")->setText(QStringLiteral("080"));
        edit(c, "Setting")->setText(QStringLiteral("2400,E,7,1"));
        ok(c);
    }
    EXPECT_EQ(stored("TEL1"), QStringLiteral("03"));
    EXPECT_EQ(stored("TEL4"), QStringLiteral("090"));
    EXPECT_EQ(stored("COMSETTING"), QStringLiteral("19200,N,8,1"));
    EXPECT_EQ(state.TEL1, QStringLiteral("03")) << "the reload brings the old numbers back";
}

TEST_F(ConfigTest, TheChooserFillsTheSoundField) {
    Config c(state, ui, ras);
    ui.nextFileNames = {QStringLiteral("/snd/siren.wav"), QString()};
    get<QPushButton>(c, "MSELECT")->click();
    EXPECT_EQ(edit(c, "EMARGE")->text(), QStringLiteral("/snd/siren.wav"));
    EXPECT_EQ(ui.chooserFolders.value(0), state.AppFolder);
    get<QPushButton>(c, "MSELECT")->click(); // cancelled: the earlier choice stays
    EXPECT_EQ(edit(c, "EMARGE")->text(), QStringLiteral("/snd/siren.wav"));

    Config fresh(state, ui, ras);
    get<QPushButton>(fresh, "MSELECT")->click(); // cancelled on the first use
    EXPECT_EQ(edit(fresh, "EMARGE")->text(), QString());
}

TEST_F(ConfigTest, TheFilesHoldExactlyTheKeysWritten) {
    {
        Config c(state, ui, ras);
        edit(c, "ESERVER")->setText(QStringLiteral("smtp.example.jp"));
        edit(c, "EMAIL")->setText(QStringLiteral("運用@example.jp"));
        edit(c, "EMAIL2")->clear();
        ok(c);
    }
    const QString text = platform::fromAnsi(folder.read(kGeneralFile));
    EXPECT_TRUE(text.contains(QStringLiteral("EMARGE_MAIL=運用@example.jp\r\n"))) << text;
    EXPECT_TRUE(text.contains(QStringLiteral("EMARGE_MAIL2=\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("EMARGE_SERVER=smtp.example.jp\r\n")));
    QStringList keys;
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1Char('[')))
            keys << line.section(QLatin1Char('='), 0, 0);
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"COMPORT", "COMSETTING", "DIAL_ENTRY", "DIAL_PWD", "DIAL_USER",
                                 "EMARGE_MAIL", "EMARGE_MAIL2", "EMARGE_SERVER", "EMARGE_SOUND",
                                 "RETRY", "TEL1", "TEL2", "TEL3", "TEL4", "TEL5", "TEL6",
                                 "USED_LAN", "mINTERVAL"}));
}

// A character the settings files cannot hold would come back as "?": every
// field that is saved refuses it, names itself, keeps the focus, and nothing
// is written.
TEST_F(ConfigTest, TextTheFilesCannotHoldIsRefusedFieldByField) {
    ras.entries << QStringLiteral("niño€");
    Config c(state, ui, ras);
    c.show();
    QApplication::setActiveWindow(&c);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c));
    const QByteArray general = folder.read(kGeneralFile);
    const QByteArray servers = folder.read(kServerListFile);
    struct Row {
        const char* field;
        const char* text;
        const char* label;
    };
    const Row rows[] = {
        {"RASENT", "niño€", "検証エントリー"},
        {"RASUSER", "josé", "検証ユーザー名"},
        {"RASPWD", "pa€€word", "検証パスワード"},
        {"EMARGE", "/home/josé/Müsik/alarm€.wav", "異常時音"},
        {"MIN", "5€", "検証間隔"},
        {"ESERVER", "smtp.exämple.jp", "緊急時SMTP-HOST"},
        {"EMAIL", "ops€@example.jp", "緊急送信先Email"},
        {"EMAIL2", "bøss@example.jp", "緊急送信先Email"},
        {"RETRY", "2€", "リトライ回数"},
        {"TEL2", "12€4", "緊急連絡先"},
        {"TEL6", "22€2", "緊急連絡先2"},
        {"Com", "/dev/ttyÜSB0", "ComPort"},
        {"Setting", "9600,N,8,1€", "ComSetting"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        ui.messages.clear();
        auto* combo = get<QComboBox>(c, r.field);
        QLineEdit* line = combo ? nullptr : edit(c, r.field);
        const QString good = combo ? QString() : line->text();
        if (combo)
            combo->setCurrentIndex(combo->findText(QString::fromUtf8(r.text)));
        else
            line->setText(QString::fromUtf8(r.text));
        ok(c);
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages[0].text,
                  QStringLiteral("【") + QString::fromUtf8(r.label) +
                      QStringLiteral("】に使用できない文字が含まれています。"));
        EXPECT_EQ(ui.messages[0].icon, platform::MessageIcon::Critical);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(r.field));
        EXPECT_EQ(state.WindowOpen, 1);
        if (combo)
            combo->setCurrentIndex(0);
        else
            line->setText(good);
    }
    EXPECT_EQ(folder.read(kGeneralFile), general);
    EXPECT_EQ(folder.read(kServerListFile), servers);

    // With Used-LAN ticked the dial-up fields are not saved, so not checked.
    edit(c, "RASPWD")->setText(QStringLiteral("pa€€word"));
    get<QCheckBox>(c, "LAN")->click();
    ui.messages.clear();
    ok(c);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(stored("DIAL_PWD"), QStringLiteral("secret"));

    // A UTF-8 file holds any text: only what would split the line is refused.
    folder.write(kGeneralFile, "\xEF\xBB\xBF" + folder.read(kGeneralFile));
    Config utf8(state, ui, ras);
    edit(utf8, "EMARGE")->setText(QStringLiteral("/home/josé/Müsik/alarm€.wav"));
    ui.messages.clear();
    ok(utf8);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.value(0).text.toStdString();
    EXPECT_EQ(stored("EMARGE_SOUND"), QStringLiteral("/home/josé/Müsik/alarm€.wav"));
}

// A save that fails is said, naming the file and the reason; what did save
// stays saved, the dialog closes and the reload puts into effect what the
// files really hold.
TEST_F(ConfigTest, ASaveThatFailsSaysWhichFileAndWhy) {
    Config c(state, ui, ras);
    edit(c, "MIN")->setText(QStringLiteral("7"));
    ASSERT_TRUE(QFile::remove(folder.path(kServerListFile)));
    ASSERT_TRUE(QDir(folder.folder()).mkdir(kServerListFile)); // nothing can replace it
    ok(c);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].text,
              QStringLiteral("【") + folder.path(kServerListFile) +
                  QStringLiteral("】に保存できませんでした（同じ名前のフォルダーがあります）。"));
    EXPECT_EQ(ui.messages[0].icon, platform::MessageIcon::Critical);
    EXPECT_EQ(stored("mINTERVAL"), QStringLiteral("7"));
    EXPECT_EQ(state.SERVER_CNT, 0);
    EXPECT_EQ(c.result(), QDialog::Accepted);
    EXPECT_EQ(state.WindowOpen, 0);
}

// 送信サーバーの詳細: opened beside 緊急時SMTP-HOST, it shows the relay keys,
// refuses what cannot work or cannot be saved (nothing saved then), and on
// OK saves its five keys, which the next opening shows again.
TEST_F(ConfigTest, TheRelayDetailsWindowSavesItsKeys) {
    general("EMARGE_SECURITY", "2");
    general("EMARGE_USER", "old@example.jp");
    general("EMARGE_PWD", "old-pw");
    // Certificates the library can read: a file that only looks like PEM
    // would pass here and be refused when an alarm is mailed.
    QFile system(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    ASSERT_TRUE(system.open(QIODevice::ReadOnly)) << "ca-certificates is not installed";
    folder.write(QStringLiteral("ca.pem"), system.readAll());
    const QString caFile = folder.path(QStringLiteral("ca.pem"));
    folder.write(QStringLiteral("fake.pem"), "-----BEGIN CERTIFICATE-----\nMII...\n");
    const QString fakeCa = folder.path(QStringLiteral("fake.pem"));
    const QByteArray before = folder.read(kGeneralFile);
    const auto detail = [](QDialog& d, const char* name) {
        return d.findChild<QLineEdit*>(QLatin1String(name));
    };
    const auto security = [](QDialog& d) { return d.findChild<QComboBox*>("ESECURITY"); };
    const struct {
        const char *port, *user, *password, *ca;
        int mode;
        QString refusal; // "" when saved
    } cases[] = {
        {"0", "u", "p", "", 1,
         QStringLiteral("【ポート】には1から65535までの数字を入力してください。")},
        {"abc", "u", "p", "", 1,
         QStringLiteral("【ポート】には1から65535までの数字を入力してください。")},
        {"", "u", "", "", 1, QStringLiteral("【パスワード】を入力してください。")},
        {"", "", "p", "", 1, QStringLiteral("【ユーザー名】を入力してください。")},
        {"", "u", "p", PW_EMPTY_DB, 1,
         QStringLiteral("【CA ファイル】には証明書 (PEM) のファイルを指定してください。")},
        {"", "u", "p", "fake", 1,
         QStringLiteral("【CA ファイル】には証明書 (PEM) のファイルを指定してください。")},
        {"", "u", "pa€€word", "", 1,
         QStringLiteral("【パスワード】に使用できない文字が含まれています。")},
        {"587", "alerts@example.jp", "新しい-pw", "ca", 1, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal.toStdString());
        ui.messages.clear();
        ui.onModal = [&](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("送信サーバーの詳細"));
            EXPECT_EQ(security(d)->currentText(), QStringLiteral("SSL/TLS"));
            EXPECT_EQ(detail(d, "EPORT")->placeholderText(), QStringLiteral("465"));
            EXPECT_EQ(detail(d, "EUSER")->text(), QStringLiteral("old@example.jp"));
            EXPECT_EQ(detail(d, "EPWD")->echoMode(), QLineEdit::Password);
            detail(d, "EPORT")->setText(QLatin1String(c.port));
            security(d)->setCurrentIndex(c.mode);
            detail(d, "EUSER")->setText(QString::fromUtf8(c.user));
            detail(d, "EPWD")->setText(QString::fromUtf8(c.password));
            detail(d, "ECAFILE")
                ->setText(QLatin1String(c.ca) == QLatin1String("ca")     ? caFile
                          : QLatin1String(c.ca) == QLatin1String("fake") ? fakeCa
                                                                         : QString::fromUtf8(c.ca));
            d.findChild<QPushButton*>("OK")->click();
            EXPECT_EQ(d.result(), c.refusal.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
            d.reject();
        };
        Config config(state, ui, ras);
        get<QPushButton>(config, "SMTPDETAIL")->click();
        EXPECT_EQ(ui.modalShown.value(0), QStringLiteral("frmSMTP"));
        ui.modalShown.clear();
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(ui.messages.value(0).text, c.refusal);
            EXPECT_EQ(folder.read(kGeneralFile), before);
        }
    }
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(stored("EMARGE_PORT"), QStringLiteral("587"));
    EXPECT_EQ(stored("EMARGE_SECURITY"), QStringLiteral("1"));
    EXPECT_EQ(stored("EMARGE_USER"), QStringLiteral("alerts@example.jp"));
    EXPECT_EQ(stored("EMARGE_PWD"), QStringLiteral("新しい-pw"));
    EXPECT_EQ(stored("EMARGE_CAFILE"), caFile);
    EXPECT_EQ(state.EMARGE_PWD, QStringLiteral("新しい-pw")); // in effect at once
    EXPECT_EQ(QFile::permissions(folder.path(kGeneralFile)),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    ui.onModal = [&](QDialog& d) {
        EXPECT_EQ(detail(d, "EPORT")->text(), QStringLiteral("587"));
        EXPECT_EQ(security(d)->currentText(), QStringLiteral("STARTTLS"));
        EXPECT_EQ(detail(d, "EPWD")->text(), QStringLiteral("新しい-pw"));
        EXPECT_EQ(detail(d, "ECAFILE")->text(), caFile);
    };
    Config again(state, ui, ras);
    get<QPushButton>(again, "SMTPDETAIL")->click();
}

// テスト送信 sends with what the window holds, saved or not, through the
// relay and to the recipient the configuration dialog holds, and says what
// came of it.
TEST_F(ConfigTest, TheTestMailGoesThroughTheRelayTheWindowsHold) {
    const QString password = QStringLiteral("pw-パス");
    testsupport::TlsRelays relays(QStringLiteral("alerts@example.jp"), password);
    if (!relays.failure().isEmpty())
        GTEST_SKIP() << relays.failure();
    ASSERT_TRUE(QFile::link(QStringLiteral(MAILWIRE_LIBRARY), folder.path("libmailwire.so")));
    const QString server = QStringLiteral("localhost:%1").arg(relays.port("starttls"));
    const struct {
        QString server, to, password, message;
        platform::MessageIcon icon;
        bool sent;
    } cases[] = {
        {server, "ops@example.jp", password,
         QStringLiteral("テストメールは送信サーバーに受け付けられました。"),
         platform::MessageIcon::Information, true},
        {server, "ops@example.jp", "wrong",
         QStringLiteral("テスト送信に失敗しました。\n535 SMTP Defined Error: 9012 "),
         platform::MessageIcon::Critical, false},
        {server, "", password, QStringLiteral("【緊急送信先Email】を入力してください。"),
         platform::MessageIcon::Critical, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        ui.messages.clear();
        const qsizetype before = relays.events().size();
        ui.onModal = [&](QDialog& d) {
            d.findChild<QComboBox*>("ESECURITY")->setCurrentIndex(1);
            d.findChild<QLineEdit*>("EUSER")->setText(QStringLiteral("alerts@example.jp"));
            d.findChild<QLineEdit*>("EPWD")->setText(c.password);
            d.findChild<QLineEdit*>("ECAFILE")->setText(relays.caFile());
            d.findChild<QPushButton*>("TESTSEND")->click();
            EXPECT_TRUE(d.isEnabled());
        };
        Config config(state, ui, ras);
        edit(config, "ESERVER")->setText(c.server);
        edit(config, "EMAIL")->setText(c.to);
        get<QPushButton>(config, "SMTPDETAIL")->click();
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_TRUE(ui.messages[0].text.startsWith(c.message)) << ui.messages[0].text;
        EXPECT_EQ(ui.messages[0].icon, c.icon);
        const auto seen = relays.events().mid(before);
        EXPECT_EQ(seen.size(), c.sent ? 2 : 0);
        if (c.sent) {
            EXPECT_EQ(testsupport::decodeWithPython(seen[1].data).subject.simplified(),
                      QStringLiteral("Pulsewatch テスト送信"));
        }
    }
    EXPECT_EQ(stored("EMARGE_USER"), QString()); // a test sends, it does not save
}

// 差出人アドレス (EMARGE_FROM): the sender the alarm mails go out with.
// Only an address a mail server takes is saved; empty leaves the default.
TEST_F(ConfigTest, TheSenderAddressIsCheckedAndSaved) {
    const QString refusal = QStringLiteral(
        "【差出人アドレス】にはメールアドレス（例: pulsewatch@example.jp）を入力してください。");
    const struct {
        const char* from;
        bool saved;
    } cases[] = {
        {"ops @example.jp", false},
        {"運用@example.jp", false},
        {"ops\t@example.jp", false},
        {"opsexample.jp", false},
        {"ops@", false},
        {"@example.jp", false},
        {"ops@exa_mple.jp", false},
        {"<ops@example.jp>", false},
        {"a@b@example.jp", false},
        {"ops@[127.0.0.1]", true},
        {"", true},
        {"alerts+pw@example.jp", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        general("EMARGE_FROM", "old@example.jp");
        ui.messages.clear();
        ui.onModal = [&](QDialog& d) {
            auto* from = d.findChild<QLineEdit*>("EFROM");
            ASSERT_NE(from, nullptr);
            EXPECT_EQ(from->text(), QStringLiteral("old@example.jp"));
            from->setText(QString::fromUtf8(c.from));
            d.findChild<QPushButton*>("OK")->click();
            if (!c.saved) {
                EXPECT_EQ(d.focusWidget(), from);
            }
            d.reject();
        };
        Config config(state, ui, ras);
        get<QPushButton>(config, "SMTPDETAIL")->click();
        EXPECT_EQ(ui.messages.value(0).text, c.saved ? QString() : refusal);
        EXPECT_EQ(stored("EMARGE_FROM"),
                  c.saved ? QString::fromUtf8(c.from) : QStringLiteral("old@example.jp"));
        EXPECT_EQ(state.EMARGE_FROM, stored("EMARGE_FROM"));
    }
}

// テスト送信 sends from the address the window holds, saved or not, and a
// failure shows the library's ErrorMessage whole.
TEST_F(ConfigTest, TheTestMailComesFromTheSenderAddressAndSaysWhyItFailed) {
    testsupport::SmtpSink sink;
    if (!sink.failure().isEmpty())
        GTEST_SKIP() << sink.failure().toStdString();
    ASSERT_TRUE(QFile::link(QStringLiteral(MAILWIRE_LIBRARY), folder.path("libmailwire.so")));
    const QString server = QStringLiteral("localhost:%1").arg(sink.port());
    ui.onModal = [&](QDialog& d) {
        d.findChild<QComboBox*>("ESECURITY")->setCurrentIndex(0);
        d.findChild<QLineEdit*>("EFROM")->setText(QStringLiteral("alerts@example.jp"));
        d.findChild<QPushButton*>("TESTSEND")->click();
    };
    {
        Config config(state, ui, ras);
        edit(config, "ESERVER")->setText(server);
        edit(config, "EMAIL")->setText(QStringLiteral("ops@example.jp"));
        get<QPushButton>(config, "SMTPDETAIL")->click();
    }
    ASSERT_EQ(sink.messages().size(), 1);
    EXPECT_EQ(sink.messages()[0].mailFrom, QStringLiteral("alerts@example.jp"));
    EXPECT_EQ(stored("EMARGE_FROM"), QString());

    // A relay that is not there: what the library says, all of it.
    const QString closed = QStringLiteral("127.0.0.1:1");
    ui.messages.clear();
    {
        Config config(state, ui, ras);
        edit(config, "ESERVER")->setText(closed);
        edit(config, "EMAIL")->setText(QStringLiteral("ops@example.jp"));
        get<QPushButton>(config, "SMTPDETAIL")->click();
    }
    const QString library = platform::sendMail(
        folder.path("libmailwire.so"), {closed, QString(), 0, {}, {}, {}, "alerts@example.jp"},
        {QStringLiteral("s"), QStringLiteral("ops@example.jp"), QStringLiteral("n"),
         QStringLiteral("b"), QStringLiteral("f")});
    ASSERT_FALSE(library.isEmpty());
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("テスト送信に失敗しました。\n") + library);
}

// The event store is shown without its password, and its test says what
// the probe found.
TEST_F(ConfigTest, TheEventStoreIsShownAndTried) {
    Config plw(state, ui, ras);
    EXPECT_TRUE(
        plw.findChild<QLabel*>(QStringLiteral("STORE"))->text().startsWith(QStringLiteral("PLW")));
    EXPECT_FALSE(plw.findChild<QPushButton*>(QStringLiteral("STORETEST"))->isEnabled());

    general("EVENT_DB", "postgresql://watch:secret@db.example.jp/events");
    Config shared(state, ui, ras);
    QStringList tried;
    shared.setStoreProbe({[](const QString&) { return QStringLiteral("postgresql://watch@db"); },
                          [&tried](const QString& uri) {
                              tried << uri;
                              return QStringLiteral("ログインできません");
                          }});
    EXPECT_EQ(shared.findChild<QLabel*>(QStringLiteral("STORE"))->text(),
              QStringLiteral("postgresql://watch@db"));
    shared.findChild<QPushButton*>(QStringLiteral("STORETEST"))->click();
    EXPECT_EQ(tried, QStringList{QStringLiteral("postgresql://watch:secret@db.example.jp/events")});
    EXPECT_EQ(ui.messages.last().text,
              QStringLiteral("イベントのデータベースに接続できません。\nログインできません"));
}
