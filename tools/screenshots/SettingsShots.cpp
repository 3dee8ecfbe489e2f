// The settings window: both tabs, keys hidden and shown, a key test running, the result lines and the alerts.
#include "APIKeyTests.h"
#include "APIManager.h"
#include "APISettingsView.h"
#include "APISettingsViewModel.h"
#include "BackupManager.h"
#include "Defaults.h"
#include "FakeGeminiService.h"
#include "FakeMiniMaxService.h"
#include "GeneralSettingsViewModel.h"
#include "ModelSchema.h"
#include "Screenshots.h"
#include "SettingsView.h"
#include "Sounds.h"
#include "VideoSettings.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

namespace {

const QString kGoogleKey = QStringLiteral("AIzaSyD4-example-Key_0123456789abcdefgh");
const QString kVideoKey = QStringLiteral("eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.") + QString(60, 'Q') +
                          QStringLiteral(".sIgNaTuRe-") + QString(20, 'x');

// The objects a settings screen needs besides its widget.
struct Fixture : QObject {
    std::unique_ptr<ModelContext> store;
    VideoSettings* video = nullptr;
    BackupManager* backups = nullptr;
};

Fixture* makeFixture(ScreenshotContext& context) {
    QDir().mkpath(context.workDir);
    auto* fixture = new Fixture;
    context.keep(fixture);
    fixture->store = ModelSchema::openStore(context.workDir + "/settings-shots.store");
    fixture->video = new VideoSettings(fixture);
    fixture->backups = new BackupManager(fixture->store.get(), fixture);
    return fixture;
}

void setKeys(const QString& google, const QStringList& videos) {
    APIManager& keys = APIManager::shared();
    keys.setGoogleAPIKey(google);
    keys.setMiniMaxAPIKey(videos.value(0));
    keys.setMiniMaxAPIKey2(videos.value(1));
    keys.setMiniMaxAPIKey3(videos.value(2));
    keys.setMiniMaxAPIKey4(videos.value(3));
}

SettingsView* apiWindow(Fixture* fixture, int height) {
    auto* view = new SettingsView(*fixture->video, *fixture->backups);
    view->setWindowTitle("Settings");
    view->tabs()->setCurrentIndex(1);
    view->resize(600, height);
    return view;
}

QWidget* alert(QMessageBox::Icon icon, const QString& title, const QString& message, const QStringList& buttons) {
    auto* box = new QMessageBox;
    box->setIcon(icon);
    box->setText(title);
    box->setInformativeText(message);
    QPushButton* first = nullptr;
    for (const QString& button : buttons) {
        QPushButton* added = box->addButton(button, first ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        if (!first)
            first = added;
    }
    box->setDefaultButton(first);
    return box;
}

// Every key tested against fakes that answer as the services would.
QWidget* results(ScreenshotContext& context, const QList<FakeGeminiService::Reply>& geminiReplies,
                 const QList<FakeMiniMaxService::Reply>& miniMaxReplies, const QStringList& videoKeys) {
    Fixture* fixture = makeFixture(context);
    auto* miniMax = new FakeMiniMaxService;
    miniMax->acceptedKeys = {kVideoKey};
    miniMax->retrieveReplies = miniMaxReplies;
    miniMax->install();
    auto* gemini = new FakeGeminiService(kGoogleKey);
    gemini->modelsScript = geminiReplies;
    gemini->install();
    context.keep(miniMax);
    context.keep(gemini);
    setKeys(kGoogleKey, videoKeys);

    SettingsView* view = apiWindow(fixture, 1180);
    APISettingsViewModel* model = view->apiTab()->model();
    for (APIKeySlot* slot : model->keySlots())
        slot->setTimeoutMs(300);
    context.afterShow.push_back([model] {
        for (APIKeySlot* slot : model->keySlots())
            slot->test();
    });
    context.ready = [model] {
        for (APIKeySlot* slot : model->keySlots()) {
            if (slot->isTesting() || !slot->hasResult())
                return false;
        }
        return true;
    };
    return view;
}

ORVANE_SCREENSHOT("settings-general", [](ScreenshotContext& context) -> QWidget* {
    Fixture* fixture = makeFixture(context);
    // A few named sounds in the private sound folder.
    const QString sounds = Sounds::folder();
    QDir().mkpath(sounds);
    for (const char* name : {"Glass", "Ping", "Submarine"}) {
        QFile file(sounds + '/' + name + ".oga");
        if (file.open(QIODevice::WriteOnly))
            file.write("OggS");
    }
    fixture->video->loadAvailableSounds();
    fixture->video->setSelectedSoundName("Glass");
    fixture->video->setSoundNotificationEnabled(true);
    fixture->backups->createBackupNow();
    auto* view = new SettingsView(*fixture->video, *fixture->backups);
    view->setWindowTitle("Settings");
    view->resize(600, 520);
    return view;
});

ORVANE_SCREENSHOT("settings-general-sound-off", [](ScreenshotContext& context) -> QWidget* {
    Fixture* fixture = makeFixture(context);
    fixture->video->setSoundNotificationEnabled(false);
    auto* view = new SettingsView(*fixture->video, *fixture->backups);
    view->setWindowTitle("Settings");
    view->resize(600, 400);
    return view;
});

ORVANE_SCREENSHOT("settings-api-keys-hidden", [](ScreenshotContext& context) -> QWidget* {
    Fixture* fixture = makeFixture(context);
    setKeys(kGoogleKey, {kVideoKey, kVideoKey, QString(), QString()});
    return apiWindow(fixture, 1000);
});

ORVANE_SCREENSHOT("settings-api-keys-shown", [](ScreenshotContext& context) -> QWidget* {
    Fixture* fixture = makeFixture(context);
    setKeys(kGoogleKey, {kVideoKey, kVideoKey, QString(), QString()});
    SettingsView* view = apiWindow(fixture, 1000);
    for (APIKeySlot* slot : view->apiTab()->model()->keySlots())
        slot->setShowKey(true);
    return view;
});

ORVANE_SCREENSHOT("settings-api-test-running", [](ScreenshotContext& context) -> QWidget* {
    Fixture* fixture = makeFixture(context);
    auto* gemini = new FakeGeminiService(kGoogleKey);
    gemini->modelsScript = {FakeGeminiService::Reply::hanging()};
    gemini->install();
    context.keep(gemini);
    setKeys(kGoogleKey, {kVideoKey, QString(), QString(), QString()});
    SettingsView* view = apiWindow(fixture, 400);
    APIKeySlot* image = view->apiTab()->model()->imageKey();
    context.afterShow.push_back([image] { image->test(); });
    context.ready = [image] { return image->isTesting(); };
    return view;
});

ORVANE_SCREENSHOT("settings-api-results", [](ScreenshotContext& context) -> QWidget* {
    using M = FakeMiniMaxService::Reply;
    return results(context, {FakeGeminiService::Reply::failure(429)},
                   {M::http(502, "bad gateway"), M::json(R"({"error":"file not found"})", 400)},
                   {kVideoKey, kVideoKey, kVideoKey + "-revoked", "abc.def.ghi"});
});

ORVANE_SCREENSHOT("settings-api-results-more", [](ScreenshotContext& context) -> QWidget* {
    using M = FakeMiniMaxService::Reply;
    return results(context, {FakeGeminiService::Reply::failure(403)},
                   {M::http(403), M::http(400, "Invalid request"), M::http(404, "no such path"), M::hanging()},
                   {kVideoKey, kVideoKey, kVideoKey, kVideoKey});
});

ORVANE_SCREENSHOT("settings-api-results-valid", [](ScreenshotContext& context) -> QWidget* {
    using M = FakeMiniMaxService::Reply;
    return results(context, {}, {M::http(401)}, {kVideoKey, kVideoKey, "AIza", kVideoKey + "x"});
});

ORVANE_SCREENSHOT("settings-confirm-reset", [](ScreenshotContext&) -> QWidget* {
    return alert(QMessageBox::Critical, GeneralSettingsViewModel::resetTitle, GeneralSettingsViewModel::resetMessage,
                 {"Cancel", GeneralSettingsViewModel::resetButton});
});

ORVANE_SCREENSHOT("settings-backup-created", [](ScreenshotContext&) -> QWidget* {
    return alert(QMessageBox::Information, GeneralSettingsViewModel::backupCreatedTitle,
                 GeneralSettingsViewModel::backupCreatedMessage, {"OK"});
});

} // namespace
