#include "EngineTestSupport.h"

#include "APIKeyTests.h"
#include "AppPaths.h"
#include "MiniMaxAPIService.h"
#include "MiniMaxDownload.h"
#include "NetworkAccess.h"
#include "ServiceConfig.h"
#include "SmallDisk.h"
#include "TaskOwner.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <cmath>

#include <sys/stat.h>

Q_DECLARE_METATYPE(VideoModel)
Q_DECLARE_METATYPE(VideoQuality)
Q_DECLARE_METATYPE(VideoDuration)

using Reply = FakeMiniMaxService::Reply;
using Script = FakeMiniMaxService::TaskScript;

namespace {

const QString kGenerationPath = "/v1/video_generation";
const QString kQueryPath = "/v1/query/video_generation";
const QString kRetrievePath = "/v1/files/retrieve";
const QString kFormat = QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
const QString kInvalidKey = QStringLiteral("Invalid MiniMax API key or incorrect Group ID.");
const QString kMissingAuthorization = QStringLiteral("MiniMax requires API Key in Authorization: Bearer <API_KEY>.");
const QString kLostAfterSending = QStringLiteral(
    "Video generation error: The connection was lost after the request was sent. The clip may still be made (and "
    "billed) at the service; check your MiniMax account before trying again.");
const QString kFirstDownloadPath = "/download/" + QString::number(300000000001LL) + ".mp4";
const QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions kOwnerOnlyFolder = kOwnerOnlyFile | QFileDevice::ExeOwner;

QList<qint64> inMilliseconds(const QList<double>& seconds) {
    QList<qint64> ms;
    for (double s : seconds)
        ms.append(std::llround(s * 1000.0));
    return ms;
}

QCoro::Task<> downloadInto(MiniMaxDownload::Result* result, bool* done, QNetworkAccessManager* network, QUrl url,
                           QString path, qint64 maxBytes) {
    MiniMaxDownload::Options options;
    options.maxBytes = maxBytes;
    auto finished = co_await MiniMaxDownload::toFile(network, url, path, options);
    *result = finished;
    *done = true;
}

// A body that starts as an MP4 clip does (an "ftyp" box), then `size` bytes of `fill`.
QByteArray clipLike(qint64 size, char fill) {
    return QByteArray("\0\0\0\x18"
                      "ftypisom\0\0\x02\0isomiso2",
                      24) +
           QByteArray(size, fill);
}

QStringList leftoverClips() {
    return QDir(AppPaths::downloadsFolder()).entryList({"minimax_video_*"}, QDir::Files | QDir::Hidden);
}

QString unreadable(const QString& reason) {
    return "Video generation error: The service's answer could not be read (" + reason +
           "). The clip may still be made (and billed) at the service; check your MiniMax account before trying "
           "again.";
}

QFileDevice::Permissions permissionsOf(const QString& path) {
    return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

class MiniMaxServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<EngineWorld> world;

    QDateTime start() const { return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC); }
    double secondsFromStart(const QDateTime& at) const { return double(start().msecsTo(at)) / 1000.0; }

    // Starts a job and runs the clock until the client has stopped loading.
    bool runJob(MiniMaxAPIService& service, std::optional<QString> prompt = QString("a cat"),
                std::optional<QImage> first = solidFrame(Qt::red), std::optional<QImage> last = std::nullopt,
                VideoQuality quality = VideoQuality::p768, VideoDuration duration = VideoDuration::seconds6) {
        service.generateVideo(prompt, first, last, quality, duration);
        return world->clock.runUntil([&] { return !service.isLoading(); }, 3600, 20000);
    }

    // Starts a job with a first frame and does not wait for it.
    static void startJob(MiniMaxAPIService& service, const QString& prompt) {
        service.generateVideo(prompt, solidFrame(Qt::red), std::nullopt, VideoQuality::p768, VideoDuration::seconds6);
    }

    // A job with nothing to animate: refused on the spot.
    static void startEmptyJob(MiniMaxAPIService& service) {
        service.generateVideo(std::nullopt, std::nullopt, std::nullopt, VideoQuality::p768, VideoDuration::seconds6);
    }

private slots:
    void initTestCase() { QVERIFY2(!fixtureClip().isEmpty(), "ffmpeg could not make the fixture clip"); }
    void init() { world = std::make_unique<EngineWorld>(); }
    void cleanup() { world.reset(); }

    // --- checks before anything is sent

    void missingKeyNamesTheSlot() {
        MiniMaxAPIService service(" \n ", 3);
        startJob(service, "a cat");
        QCOMPARE(*service.errorMessage(), "MiniMax API key 3 not set. Please go to API settings.");
        QVERIFY(!service.isLoading());
        world->clock.runUntil([] { return false; }, 30, 200);
        QVERIFY(world->fake.requests.isEmpty());
    }

    void inputRules_data() {
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("last");
        QTest::addColumn<VideoModel>("model");
        QTest::addColumn<VideoQuality>("quality");
        QTest::addColumn<VideoDuration>("duration");
        QTest::addColumn<QString>("message");
        const auto m02 = VideoModel::hailuo02;
        const auto s6 = VideoDuration::seconds6;
        const auto s10 = VideoDuration::seconds10;
        QTest::newRow("nothing to animate") << false << false << false << m02 << VideoQuality::p768 << s6
                                            << "Требуется промпт или хотя бы одно изображение для генерации видео";
        QTest::newRow("last frame only") << true << false << true << m02 << VideoQuality::p768 << s6
                                         << "Для Start→End режима требуется как первое, так и последнее изображение";
        QTest::newRow("model before missing first frame")
            << true << false << true << VideoModel::hailuo23 << VideoQuality::p768 << s6
            << "Start→End режим поддерживается только моделью 2.0";
        QTest::newRow("1080P for ten seconds") << true << true << true << m02 << VideoQuality::p1080 << s10
                                               << "Start→End режим для 1080P поддерживает только 6 секунд";
        QTest::newRow("512P") << true << true << true << m02 << VideoQuality::p512 << s6
                              << "Start→End режим не поддерживается для 512P. Выберите 768P или 1080P";
        QTest::newRow("512P for ten seconds") << true << true << true << m02 << VideoQuality::p512 << s10
                                              << "Start→End режим не поддерживается для 512P. Выберите 768P или 1080P";
    }

    void inputRules() {
        QFETCH(bool, prompt);
        QFETCH(bool, first);
        QFETCH(bool, last);
        QFETCH(VideoModel, model);
        QFETCH(VideoQuality, quality);
        QFETCH(VideoDuration, duration);
        QFETCH(QString, message);
        MiniMaxAPIService service("test-key-1", 1);
        service.setSelectedModel(model);
        service.generateVideo(prompt ? std::optional<QString>("pan left") : std::nullopt,
                              first ? std::optional<QImage>(solidFrame(Qt::red)) : std::nullopt,
                              last ? std::optional<QImage>(solidFrame(Qt::blue)) : std::nullopt, quality, duration);
        QCOMPARE(service.errorMessage().value_or(QString()), message);
        QVERIFY(!service.isLoading());
        world->clock.runUntil([] { return false; }, 30, 200);
        QVERIFY(world->fake.requests.isEmpty());
    }

    void startToEndIn1080ForSixSecondsIsSent() {
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service, QString("dolly in"), solidFrame(Qt::red), solidFrame(Qt::blue), VideoQuality::p1080,
                       VideoDuration::seconds6));
        QVERIFY(service.generatedVideoURL());
        const QJsonObject body = world->fake.requestsTo(kGenerationPath).first().json();
        QVERIFY(body.contains("last_frame_image"));
        QCOMPARE(body["resolution"].toString(), "1080P");
    }

    void refusalWhileAJobRunsLeavesLoadingAlone() {
        world->fake.scripts = {Script::processingForever()};
        MiniMaxAPIService service("test-key-1", 1);
        startJob(service, "a");
        QVERIFY(world->clock.runUntil([&] { return service.currentTaskId().has_value(); }));
        startEmptyJob(service);
        QVERIFY(service.isLoading());
        QVERIFY(service.errorMessage());
    }

    void refusalClearsThePreviousClip() {
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QVERIFY(service.generatedVideoURL());
        startEmptyJob(service);
        QVERIFY(!service.generatedVideoURL());
        QVERIFY(service.errorMessage());
    }

    // --- what goes on the wire

    void bodyOfATwoPointThreeJob() {
        MiniMaxAPIService service("test-key-1", 1);
        service.setSelectedModel(VideoModel::hailuo23Fast);
        service.setFastPretreatment(false);
        service.setEnablePromptOptimization(false);
        const QImage frame = solidFrame(Qt::green, QSize(40, 30));
        QVERIFY(runJob(service, QString("  \n pan left  "), frame, std::nullopt, VideoQuality::p512,
                       VideoDuration::seconds10));
        const QJsonObject body = world->fake.requestsTo(kGenerationPath).first().json();
        QCOMPARE(body["model"].toString(), "MiniMax-Hailuo-2.3-Fast");
        QCOMPARE(body["prompt"].toString(), "pan left");
        QCOMPARE(body["prompt_optimizer"], QJsonValue(false));
        QCOMPARE(body["fast_pretreatment"], QJsonValue(false));
        QCOMPARE(body["resolution"].toString(), "512P");
        QVERIFY(body["duration"].isDouble());
        QCOMPARE(body["duration"].toInt(), 10);
        QVERIFY(!body.contains("last_frame_image"));
        const QString url = body["first_frame_image"].toString();
        QVERIFY(url.startsWith("data:image/png;base64,"));
        QByteArray png = QByteArray::fromBase64(url.mid(22).toLatin1());
        QBuffer buffer(&png);
        QImageReader reader(&buffer);
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.read().pixelColor(5, 5), QColor(Qt::green));
    }

    void hailuo02LeavesOutFastPretreatmentAndAnAbsentPrompt() {
        MiniMaxAPIService service("test-key-1", 1);
        service.setFastPretreatment(true);
        QVERIFY(runJob(service, std::nullopt));
        const QJsonObject body = world->fake.requestsTo(kGenerationPath).first().json();
        QCOMPARE(body["model"].toString(), "MiniMax-Hailuo-02");
        QVERIFY(!body.contains("fast_pretreatment"));
        QVERIFY(!body.contains("prompt"));
        QCOMPARE(body["prompt_optimizer"], QJsonValue(true));
    }

    void promptOfSpacesIsSentEmpty() {
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service, QString("   "), std::nullopt));
        QVERIFY(service.generatedVideoURL());
        QCOMPARE(world->fake.requestsTo(kGenerationPath).first().json()["prompt"], QJsonValue(""));
    }

    void headersOfEachRequest() {
        world->fake.acceptedKeys = {"  test-key-1"};
        MiniMaxAPIService service("  test-key-1", 1);
        QVERIFY(runJob(service));
        QVERIFY(service.generatedVideoURL());
        const QByteArray bearer = "Bearer   test-key-1";
        const QByteArray group = world->fake.groupId.toUtf8();

        const auto generation = world->fake.requestsTo(kGenerationPath).first();
        QCOMPARE(generation.header("Authorization"), bearer);
        QCOMPARE(generation.header("Content-Type"), "application/json");
        QCOMPARE(generation.header("Accept"), "application/json");
        QCOMPARE(generation.header("X-Group-Id"), group);
        QVERIFY(generation.encodedQuery.isEmpty());

        const auto query = world->fake.requestsTo(kQueryPath).first();
        QCOMPARE(query.header("Authorization"), bearer);
        QCOMPARE(query.header("X-Group-Id"), group);
        QVERIFY(!query.query.hasQueryItem("GroupId"));

        const auto record = world->fake.requestsTo(kRetrievePath).first();
        QCOMPARE(record.header("Authorization"), bearer);
        QVERIFY(!record.hasHeader("X-Group-Id"));
        QCOMPARE(record.queryValue("GroupId"), world->fake.groupId);

        const auto download = world->fake.requests.last();
        QVERIFY(download.path.startsWith("/download/"));
        QVERIFY(!download.hasHeader("Authorization"));
        QVERIFY(!download.hasHeader("X-Group-Id"));
    }

    void lineBreaksInAKeyNeverReachAHeader() {
        MiniMaxAPIService service("test-key-1\r\nX-Injected: yes", 1);
        QVERIFY(runJob(service));
        const auto generation = world->fake.requestsTo(kGenerationPath).first();
        QCOMPARE(generation.header("Authorization"), "Bearer test-key-1X-Injected: yes");
        QVERIFY(!generation.hasHeader("X-Injected"));
    }

    void idsArePercentEncodedInQueries() {
        Script script;
        script.taskId = "task/1 &x=2#";
        script.fileId = "file 7&GroupId=0";
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QVERIFY2(service.generatedVideoURL(), qPrintable(service.errorMessage().value_or("")));
        const auto query = world->fake.requestsTo(kQueryPath).first();
        QCOMPARE(query.queryValue("task_id"), script.taskId);
        QCOMPARE(query.query.queryItems().size(), 1);
        const auto record = world->fake.requestsTo(kRetrievePath).first();
        QCOMPARE(record.queryValue("file_id"), script.fileId);
        QCOMPARE(record.queryValue("GroupId"), world->fake.groupId);
        QCOMPARE(record.query.queryItems().size(), 2);
    }

    // --- timing: spacing, retries, polling

    void pollsEveryFiveSecondsWithProgress() {
        MiniMaxAPIService service("test-key-1", 1);
        QList<double> progress;
        connect(&service, &MiniMaxAPIService::stateChanged, this, [&] {
            if (progress.isEmpty() || progress.last() != service.generationProgress())
                progress.append(service.generationProgress());
        });
        QVERIFY(runJob(service));
        QCOMPARE(progress, QList<double>({0.0, 0.1, 0.3, 0.6, 1.0}));
        QCOMPARE(*service.currentTaskId(), "task-1");
        QList<double> queryTimes;
        for (const auto& request : world->fake.requestsTo(kQueryPath))
            queryTimes.append(secondsFromStart(request.at));
        QCOMPARE(queryTimes, QList<double>({5, 10, 15, 20}));
        QCOMPARE(secondsFromStart(world->fake.requestsTo(kRetrievePath).first().at), 20.0);
    }

    void threeServerErrorsThenAccepted() {
        world->fake.generationReplies = {Reply::http(500), Reply::http(500), Reply::http(500)};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QVERIFY(service.generatedVideoURL());
        QVERIFY(!service.errorMessage());
        QList<double> sendTimes;
        for (const auto& request : world->fake.requestsTo(kGenerationPath))
            sendTimes.append(secondsFromStart(request.at));
        QCOMPARE(sendTimes, QList<double>({0, 12.1, 24.2, 36.3}));
        // Each paid request came on a fresh connection that carried nothing else.
        for (const auto& post : world->fake.requestsTo(kGenerationPath)) {
            for (const auto& other : world->fake.requests)
                QVERIFY(other.connection != post.connection || other.at == post.at);
        }
        // Each retry waits its backoff, then the rest of the 12.1 s since the previous request.
        QCOMPARE(inMilliseconds(world->clock.sleepLog()).mid(0, 7),
                 QList<qint64>({2000, 10100, 4000, 8100, 8000, 4100, 5000}));
    }

    void aGenerationNeverGoesOutOnAConnectionUsedBefore() {
        // A key test, a whole job (polls, file record, download) and a second job, all on the one manager of
        // this thread: none of them leaves a connection that a paid request could be sent on again.
        bool keyTested = false;
        const auto testKey = [&]() -> QCoro::Task<> {
            const APITestResult result = co_await APIKeyTests::testMiniMaxAPIKey(QStringLiteral("test-key-1"));
            keyTested = result.isSuccess;
        };
        auto keyTest = testKey();
        QVERIFY(world->clock.runUntil([&] { return keyTested; }));
        MiniMaxAPIService service("test-key-1", 1);
        for (int job = 0; job < 2; ++job) {
            QVERIFY(runJob(service));
            QVERIFY2(service.generatedVideoURL(), qPrintable(service.errorMessage().value_or("")));
        }
        const auto posts = world->fake.requestsTo(kGenerationPath);
        QCOMPARE(posts.size(), 2);
        QVERIFY(world->fake.requests.size() > 10);
        for (const auto& post : posts) {
            const auto sharing = std::count_if(world->fake.requests.cbegin(), world->fake.requests.cend(),
                                               [&](const auto& other) { return other.connection == post.connection; });
            QCOMPARE(sharing, 1);
        }
        QCOMPARE(QCoreApplication::instance()->findChildren<QNetworkAccessManager*>(Qt::FindDirectChildrenOnly),
                 QList<QNetworkAccessManager*>{NetworkAccess::shared()});
    }

    void spacingIsKeptOnMonotonicTime_data() {
        QTest::addColumn<double>("step");
        QTest::newRow("wall clock set back an hour") << -3600.0;
        QTest::newRow("wall clock set forward an hour") << 3600.0;
    }

    void spacingIsKeptOnMonotonicTime() {
        QFETCH(double, step);
        world->fake.scripts = {Script::processingForever(), Script::processingForever()};
        MiniMaxAPIService service("test-key-1", 1);
        startJob(service, "first");
        QVERIFY(world->clock.runUntil([&] { return world->fake.requestsTo(kGenerationPath).size() == 1; }));
        const qint64 sentAt = world->clock.monotonicMs();
        world->clock.stepWallClock(step);
        startJob(service, "second");
        QVERIFY(world->clock.runUntil([&] { return world->fake.requestsTo(kGenerationPath).size() == 2; }, 60));
        QCOMPARE(world->clock.monotonicMs() - sentAt, qint64(12100));
        QCOMPARE(world->fake.requestsTo(kGenerationPath).last().json()["prompt"].toString(), "second");
    }

    void serverErrorsUseUpTheRetries() {
        world->fake.generationReplies = {Reply::http(500), Reply::http(500), Reply::http(500), Reply::http(500)};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QCOMPARE(*service.errorMessage(), "HTTP Error: 500");
        QCOMPARE(world->fake.requestsTo(kGenerationPath).size(), 4);
    }

    void tooManyRequestsWaitsForRetryAfter_data() {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<qint64>("firstWaitMs");
        QTest::addColumn<double>("resentAt");
        QTest::newRow("thirty seconds") << QByteArray("30") << qint64(30000) << 30.0;
        QTest::newRow("two minutes") << QByteArray("120") << qint64(120000) << 120.0;
        QTest::newRow("23 days: ten minutes") << QByteArray("2000000") << qint64(600000) << 600.0;
        QTest::newRow("fraction") << QByteArray("0.5") << qint64(500) << 12.1;
        QTest::newRow("absent") << QByteArray() << qint64(2000) << 12.1;
        QTest::newRow("negative: ten minutes") << QByteArray("-5") << qint64(600000) << 600.0;
        QTest::newRow("too large: ten minutes") << QByteArray("1e12") << qint64(600000) << 600.0;
        QTest::newRow("not a number") << QByteArray("soon") << qint64(2000) << 12.1;
        QTest::newRow("not finite: ten minutes") << QByteArray("inf") << qint64(600000) << 600.0;
    }

    void tooManyRequestsWaitsForRetryAfter() {
        QFETCH(QByteArray, retryAfter);
        QFETCH(qint64, firstWaitMs);
        QFETCH(double, resentAt);
        world->fake.generationReplies = {Reply::tooManyRequests(retryAfter)};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QVERIFY(service.generatedVideoURL());
        QCOMPARE(inMilliseconds(world->clock.sleepLog()).first(), firstWaitMs);
        const auto sends = world->fake.requestsTo(kGenerationPath);
        QCOMPARE(sends.size(), 2);
        QCOMPARE(secondsFromStart(sends[1].at), resentAt);
    }

    void fourRateLimitsGiveUp() {
        for (int i = 0; i < 4; ++i)
            world->fake.generationReplies.append(Reply::tooManyRequests("1"));
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QCOMPARE(*service.errorMessage(), "Rate limit exceeded. Please try again later");
        QCOMPARE(world->fake.requestsTo(kGenerationPath).size(), 4);
    }

    void aRejectedKeyIsNotRetried() {
        MiniMaxAPIService service("wrong-key", 1);
        QVERIFY(runJob(service));
        QCOMPARE(*service.errorMessage(), kInvalidKey);
        QVERIFY(service.keyRejected());
        QCOMPARE(world->fake.requestsTo(kGenerationPath).size(), 1);
    }

    void aWrongGroupIdIsRejected() {
        ServiceConfig config = ServiceConfig::current();
        config.miniMaxGroupId = "9999999999999999999";
        ServiceConfig::setCurrent(config);
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QCOMPARE(*service.errorMessage(), kInvalidKey);
    }

    // --- malformed and refused answers

    void badAnswers_data() {
        QTest::addColumn<int>("phase"); // 0 generation (every attempt), 1 task query, 2 file record
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("generationRequests");
        const QByteArray ok = R"("base_resp":{"status_code":0,"status_msg":"success"})";
        auto refusal = [](int code) {
            return QByteArray(R"({"base_resp":{"status_code":)") + QByteArray::number(code) +
                   R"(,"status_msg":"refused"}})";
        };
        // A whole answer that cannot be read may have accepted the job: it is not sent again.
        const QString format = unreadable(kFormat.chopped(1));
        QTest::newRow("generation: not json") << 0 << QByteArray("<html>oops</html>") << 200 << format << 1;
        QTest::newRow("generation: no task id")
            << 0 << "{" + ok + "}" << 200 << unreadable("Invalid server response") << 1;
        QTest::newRow("generation: task id as number") << 0 << R"({"task_id":12,)" + ok + "}" << 200 << format << 1;
        QTest::newRow("generation: 1002") << 0 << refusal(1002) << 200 << "HTTP Error: 1002" << 4;
        QTest::newRow("generation: 1008") << 0 << refusal(1008) << 200 << "HTTP Error: 1008" << 4;
        QTest::newRow("generation: 1026") << 0 << refusal(1026) << 200 << "HTTP Error: 1026" << 4;
        QTest::newRow("generation: 1004") << 0 << refusal(1004) << 200 << kMissingAuthorization << 1;
        QTest::newRow("generation: 2049") << 0 << refusal(2049) << 200 << kInvalidKey << 1;
        QTest::newRow("query: not json") << 1 << QByteArray("nope") << 200 << "Status check error: " + kFormat << 1;
        QTest::newRow("query: file id as number")
            << 1 << QByteArray(R"({"status":"Success","file_id":77})") << 200 << "Status check error: " + kFormat << 1;
        QTest::newRow("query: HTTP 502") << 1 << QByteArray() << 502 << "Status check error: Task status check failed"
                                         << 1;
        QTest::newRow("query: success without file id")
            << 1 << QByteArray(R"({"status":"Success"})") << 200 << "File ID not found in response" << 1;
        QTest::newRow("query: fail") << 1 << QByteArray(R"({"status":"Fail"})") << 200 << "Video generation failed"
                                     << 1;
        QTest::newRow("query: 1002") << 1 << refusal(1002) << 200 << "Status check error: HTTP Error: 1002" << 1;
        QTest::newRow("query: 1008") << 1 << refusal(1008) << 200 << "Status check error: HTTP Error: 1008" << 1;
        QTest::newRow("query: 1026") << 1 << refusal(1026) << 200 << "Status check error: HTTP Error: 1026" << 1;
        QTest::newRow("query: 1004") << 1 << refusal(1004) << 200 << kMissingAuthorization << 1;
        QTest::newRow("query: 2049") << 1 << refusal(2049) << 200 << kInvalidKey << 1;
        QTest::newRow("record: 1026") << 2 << refusal(1026) << 200 << "Download URL error: HTTP Error: 1026" << 1;
        QTest::newRow("record: 2049") << 2 << refusal(2049) << 200 << kInvalidKey << 1;
        QTest::newRow("record: not json") << 2 << QByteArray("]") << 200 << "Download URL error: " + kFormat << 1;
        QTest::newRow("record: no file") << 2 << "{" + ok + "}" << 200 << "Download URL error: Invalid server response"
                                         << 1;
        QTest::newRow("record: no address")
            << 2 << R"({"file":{"file_id":5},)" + ok + "}" << 200 << "Download URL error: Invalid server response" << 1;
        QTest::newRow("record: local address")
            << 2 << QByteArray("{\"file\":{\"download_url\":\"file:///etc/passwd\"}}") << 200
            << "Download URL error: Invalid server response" << 1;
        QTest::newRow("record: file id as text")
            << 2 << QByteArray("{\"file\":{\"file_id\":\"5\",\"download_url\":\"http://127.0.0.1:1/x.mp4\"}}") << 200
            << "Download URL error: " + kFormat << 1;
        QTest::newRow("record: HTTP 404")
            << 2 << QByteArray() << 404 << "Download URL error: Task status check failed" << 1;
    }

    void badAnswers() {
        QFETCH(int, phase);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(int, generationRequests);
        const Reply reply = Reply::json(body, status);
        if (phase == 0) {
            world->fake.generationReplies = {reply, reply, reply, reply};
        } else {
            Script script;
            if (phase == 1)
                script.queryReplies = {reply};
            else
                script.fileRecord = reply;
            world->fake.scripts = {script};
        }
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QCOMPARE(service.errorMessage().value_or(QString()), message);
        QVERIFY(!service.generatedVideoURL());
        QCOMPARE(world->fake.requestsTo(kGenerationPath).size(), generationRequests);
        QCOMPARE(service.keyRejected(), message == kInvalidKey || message == kMissingAuthorization);
    }

    void unknownStatesKeepPolling() {
        Script script;
        script.statuses = {"success", "Unknown", "Processing", "Success"};
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QVERIFY(service.generatedVideoURL());
        QCOMPARE(world->fake.requestsTo(kQueryPath).size(), 4);
    }

    void processingForeverIsPolledForever() {
        world->fake.scripts = {Script::processingForever()};
        MiniMaxAPIService service("test-key-1", 1);
        startJob(service, "a");
        QVERIFY(world->clock.runUntil([&] { return world->fake.requestsTo(kQueryPath).size() >= 60; }, 3600, 30000));
        QVERIFY(service.isLoading());
        QCOMPARE(service.generationProgress(), 0.6);
        const auto queries = world->fake.requestsTo(kQueryPath);
        for (int i = 1; i < queries.size(); ++i)
            QCOMPARE(queries[i - 1].at.msecsTo(queries[i].at), 5000);
    }

    void aNewJobEndsTheOldPollingSilently() {
        world->fake.scripts = {Script::processingForever()};
        MiniMaxAPIService service("test-key-1", 1);
        startJob(service, "first");
        QVERIFY(world->clock.runUntil([&] { return world->fake.requestsTo(kQueryPath).size() >= 2; }));
        QVERIFY(runJob(service, QString("second")));
        QVERIFY(service.generatedVideoURL());
        QVERIFY(!service.errorMessage());
        const QDateTime secondSent = world->fake.requestsTo(kGenerationPath).last().at;
        for (const auto& query : world->fake.requestsTo(kQueryPath)) {
            if (query.queryValue("task_id") == "task-1")
                QVERIFY(query.at <= secondSent);
        }
        // Long after, the old loop has published nothing into the new job.
        world->clock.runUntil([] { return false; }, 60, 300);
        QVERIFY(service.generatedVideoURL());
        QVERIFY(!service.errorMessage());
        QVERIFY(!service.isLoading());
    }

    // --- the download

    void clipIsDownloadedIntoAPrivateFolder() {
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        const QString path = *service.generatedVideoURL();
        const QFileInfo info(path);
        QCOMPARE(info.absolutePath(), QFileInfo(AppPaths::downloadsFolder()).absoluteFilePath());
        QCOMPARE(permissionsOf(info.absolutePath()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(permissionsOf(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(QRegularExpression("^minimax_video_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mp4$")
                    .match(info.fileName())
                    .hasMatch());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fixtureClip());
        QCOMPARE(leftoverClips(), QStringList(info.fileName()));
    }

    void aDownloadErrorIsNotAClip() {
        Script script;
        script.downloads = {Reply::http(404, "<html>gone</html>")};
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QCOMPARE(*service.errorMessage(), "Video download error: HTTP Error: 404");
        QVERIFY(!service.generatedVideoURL());
        QCOMPARE(world->fake.requestsTo("/download/" + QString::number(300000000001LL) + ".mp4").size(), 1);
        QVERIFY(leftoverClips().isEmpty());
    }

    void aTruncatedDownloadIsRetriedThenFails() {
        Reply truncated = Reply::http(200, fixtureClip());
        truncated.truncateAt = fixtureClip().size() / 2;
        Script script;
        script.downloads = {truncated};
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QVERIFY(service.errorMessage()->startsWith("Video download error: "));
        QVERIFY(!service.generatedVideoURL());
        // The network layer may itself resend on a connection the server has just dropped, so the fake can
        // count more requests than the client made attempts; the client's own waits are exact.
        QVERIFY(world->fake.requestsTo("/download/" + QString::number(300000000001LL) + ".mp4").size() >= 4);
        QCOMPARE(inMilliseconds(world->clock.sleepLog()), QList<qint64>({5000, 5000, 5000, 5000, 2000, 4000, 8000}));
        QVERIFY(leftoverClips().isEmpty());
    }

    void aDroppedDownloadRecovers() {
        Reply truncated = Reply::http(200, fixtureClip());
        truncated.truncateAt = 100;
        Script script;
        script.downloads = {truncated, Reply::http(503), Reply::http(200, fixtureClip())};
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QVERIFY2(service.generatedVideoURL(), qPrintable(service.errorMessage().value_or("")));
        QFile file(*service.generatedVideoURL());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fixtureClip());
        QCOMPARE(leftoverClips().size(), 1);
    }

    void anEmptyDownloadFails() {
        Script script;
        script.downloads = {Reply::http(200, "")};
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QCOMPARE(*service.errorMessage(), "Video download error: Invalid server response");
        QVERIFY(leftoverClips().isEmpty());
    }

    // --- a billed clip is not lost to one bad answer after acceptance

    void transientFailuresAfterAcceptanceAreRetried_data() {
        QTest::addColumn<int>("phase");           // 1 task query, 2 file record
        QTest::addColumn<QList<int>>("failures"); // statuses answered before the real answer; 0: cut off
        QTest::newRow("query: one 500") << 1 << QList<int>{500};
        QTest::newRow("query: 408 then 429 then 503") << 1 << QList<int>{408, 429, 503};
        QTest::newRow("query: cut off mid-answer") << 1 << QList<int>{0};
        QTest::newRow("record: one 502") << 2 << QList<int>{502};
        QTest::newRow("record: three 500s") << 2 << QList<int>{500, 500, 500};
    }

    void transientFailuresAfterAcceptanceAreRetried() {
        QFETCH(int, phase);
        QFETCH(QList<int>, failures);
        QList<Reply> replies;
        for (int status : failures) {
            Reply reply = Reply::json(R"({"status":"Processing","base_resp":{"status_code":0,"status_msg":""}})",
                                      status == 0 ? 200 : status);
            if (status == 0)
                reply.truncateAt = 10;
            replies.append(reply);
        }
        Script script;
        script.statuses = {"Success"};
        (phase == 1 ? script.queryFailures : script.fileRecordFailures) = replies;
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QVERIFY2(service.generatedVideoURL(), qPrintable(service.errorMessage().value_or("")));
        QVERIFY(!service.errorMessage());
        QFile clip(*service.generatedVideoURL());
        QVERIFY(clip.open(QIODevice::ReadOnly));
        QCOMPARE(clip.readAll(), fixtureClip());
        // The first poll waits 5 s; each failure is followed by the next back-off step.
        QList<qint64> expected{5000};
        for (int i = 0; i < failures.size(); ++i)
            expected.append(2000 << i);
        QCOMPARE(inMilliseconds(world->clock.sleepLog()), expected);
    }

    void persistentFailuresEndTheJobAfterThreeRetries_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("query: 500") << 1 << 500 << "Status check error: Task status check failed";
        QTest::newRow("query: 429") << 1 << 429 << "Status check error: Task status check failed";
        QTest::newRow("record: 502") << 2 << 502 << "Download URL error: Task status check failed";
    }

    void persistentFailuresEndTheJobAfterThreeRetries() {
        QFETCH(int, phase);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Reply failing = Reply::http(status);
        Script script;
        script.statuses = {"Success"};
        (phase == 1 ? script.queryFailures : script.fileRecordFailures) = {failing, failing, failing, failing};
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QCOMPARE(service.errorMessage().value_or(QString()), message);
        QVERIFY(!service.generatedVideoURL());
        QCOMPARE(world->fake.requestsTo(phase == 1 ? kQueryPath : kRetrievePath).size(), 4);
        QCOMPARE(inMilliseconds(world->clock.sleepLog()), QList<qint64>({5000, 2000, 4000, 8000}));
    }

    void clientErrorsAndRefusalsEndTheJobAtOnce_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QByteArray refused = R"({"base_resp":{"status_code":1026,"status_msg":"no"}})";
        QTest::newRow("query: 404") << 1 << 404 << QByteArray() << "Status check error: Task status check failed";
        QTest::newRow("query: refusal") << 1 << 200 << refused << "Status check error: HTTP Error: 1026";
        QTest::newRow("record: 403") << 2 << 403 << QByteArray() << "Download URL error: Task status check failed";
        QTest::newRow("record: refusal") << 2 << 200 << refused << "Download URL error: HTTP Error: 1026";
    }

    void clientErrorsAndRefusalsEndTheJobAtOnce() {
        QFETCH(int, phase);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        Script script;
        script.statuses = {"Success"};
        (phase == 1 ? script.queryFailures : script.fileRecordFailures) = {Reply::json(body, status)};
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QCOMPARE(service.errorMessage().value_or(QString()), message);
        QCOMPARE(world->fake.requestsTo(phase == 1 ? kQueryPath : kRetrievePath).size(), 1);
        QCOMPARE(inMilliseconds(world->clock.sleepLog()), QList<qint64>({5000}));
    }

    // An error page answered as a success, or anything else that is not a clip, is refused and tried again.
    void aBodyThatIsNotAClipIsRefusedAndRetried_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("an HTML page") << QByteArray("text/html; charset=utf-8")
                                      << QByteArray("<html><body>Access denied</body></html>")
                                      << "The server sent text/html instead of a video.";
        QTest::newRow("a JSON message called a clip") << QByteArray("video/mp4") << QByteArray(R"({"error":"expired"})")
                                                      << "The server sent something that is not a video.";
        QTest::newRow("no type, a few bytes")
            << QByteArray() << QByteArray("oops") << "The server sent something that is not a video.";
    }

    void aBodyThatIsNotAClipIsRefusedAndRetried() {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        Reply page = Reply::http(200, body);
        if (!type.isEmpty())
            page.headers = {{"Content-Type", type}};
        Reply clip = Reply::http(200, fixtureClip());
        clip.headers = {{"Content-Type", "video/mp4"}};
        Script script;
        script.downloads = {page, clip};
        Script refusedForGood;
        refusedForGood.downloads = {page};
        world->fake.scripts = {script, refusedForGood};

        // Once: the next try brings the clip.
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QVERIFY2(service.generatedVideoURL(), qPrintable(service.errorMessage().value_or("")));
        QFile file(*service.generatedVideoURL());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fixtureClip());
        QCOMPARE(leftoverClips().size(), 1);
        QVERIFY(file.remove());

        // Every time: the job fails with what was wrong, and nothing is kept.
        world->clock.advance(60);
        QVERIFY(runJob(service));
        QCOMPARE(service.errorMessage().value_or(QString()), "Video download error: " + error);
        QVERIFY(!service.generatedVideoURL());
        QVERIFY(world->fake.requestsTo("/download/" + QString::number(300000000002LL) + ".mp4").size() >= 4);
        QVERIFY(leftoverClips().isEmpty());
    }

    // The runtime folder is a small RAM disk: a clip it has no room for goes to the cache's downloads folder. When
    // that is full too, the job fails with the system's reason.
    void aFullDownloadsFolderFallsBackToTheCache_data() {
        QTest::addColumn<bool>("cacheHasRoom");
        QTest::newRow("the cache has room") << true;
        QTest::newRow("the cache is full too") << false;
    }

    void aFullDownloadsFolderFallsBackToTheCache() {
        QFETCH(bool, cacheHasRoom);
        SmallDisk runtime(256 * 1024);
        SmallDisk cacheDisk(256 * 1024);
        QVERIFY2(runtime.isMounted() && cacheDisk.isMounted(), qPrintable(runtime.error()));
        QTemporaryDir roomy;
        const QString cache = cacheHasRoom ? roomy.path() : cacheDisk.path();
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            savedCache.isNull() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", savedCache);
            AppPaths::setRoot(world->environment.root());
        });
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        AppPaths::setRoot({});
        QCOMPARE(AppPaths::downloadsFolder(), runtime.path() + "/orvane");

        Reply big = Reply::http(200, clipLike(514 * 1024, 'c'));
        big.headers = {{"Content-Type", "video/mp4"}};
        Script script;
        script.downloads = {big};
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        if (cacheHasRoom) {
            QVERIFY2(service.generatedVideoURL(), qPrintable(service.errorMessage().value_or("")));
            QCOMPARE(QFileInfo(*service.generatedVideoURL()).absolutePath(), cache + "/Orvane/downloads");
            QCOMPARE(QFileInfo(*service.generatedVideoURL()).size(), big.body.size());
        } else {
            QCOMPARE(service.errorMessage().value_or(QString()),
                     "Video download error: " + QString::fromLocal8Bit(std::strerror(ENOSPC)));
            QVERIFY(!service.generatedVideoURL());
        }
        // Nothing half-written is left in either folder.
        QCOMPARE(QDir(runtime.path() + "/orvane").entryList(QDir::Files | QDir::Hidden), QStringList());
        const QStringList kept = QDir(cache + "/Orvane/downloads").entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(kept.filter(".part").size(), 0);
        QCOMPARE(kept.size(), cacheHasRoom ? 1 : 0);
    }

    // --- the download is bounded

    void aClipAnnouncedBeyondTheCapIsRefused() {
        Reply huge = Reply::http(200, QByteArray(4096, 'x'));
        huge.announcedLength = MiniMaxAPIService::maximumClipBytes + 1;
        Script script;
        script.downloads = {huge};
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QCOMPARE(service.errorMessage().value_or(QString()),
                 "Video download error: The clip is larger than 2 GiB and was not kept.");
        QVERIFY(!service.generatedVideoURL());
        QCOMPARE(world->fake.requestsTo("/download/" + QString::number(300000000001LL) + ".mp4").size(), 1);
        QVERIFY(leftoverClips().isEmpty());
    }

    void anEndlessBodyIsCutAtTheCap() {
        const qint64 cap = 64 << 10;
        Reply endless = Reply::http(200, clipLike(4 * cap, 'x'));
        endless.endless = true;
        Reply exact = Reply::http(200, clipLike(cap - 24, 'y'));
        Script script = Script::processingForever();
        script.downloads = {endless, exact};
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        startJob(service, "a cat");
        QVERIFY(world->clock.runUntil([&] { return world->fake.acceptedTasks() == 1; }));
        const QUrl url(world->fake.downloadUrl(QString::number(300000000001LL)));
        QNetworkAccessManager network;
        const QString path = AppPaths::downloadsFolder() + "/minimax_video_capped.mp4";

        MiniMaxDownload::Result result;
        bool done = false;
        downloadInto(&result, &done, &network, url, path, cap);
        QVERIFY(world->clock.runUntil([&] { return done; }, 1e6, 10000));
        QVERIFY(!result.ok);
        QVERIFY(!result.retriable);
        QCOMPARE(result.error, MiniMaxDownload::tooLargeText(cap));
        QCOMPARE(result.error, "The clip is larger than 64 KiB and was not kept.");
        QVERIFY(leftoverClips().isEmpty());

        done = false;
        downloadInto(&result, &done, &network, url, path, cap);
        QVERIFY(world->clock.runUntil([&] { return done; }, 1e6, 10000));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.bytes, cap);
        QCOMPARE(leftoverClips(), QStringList({"minimax_video_capped.mp4"}));
    }

    // --- the paid generation request goes out again only when it never reached the service

    void aRequestThatNeverReachedTheServiceIsSentAgain() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl nobodyListens(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
        ServiceConfig config = ServiceConfig::current();
        const QUrl reachable = config.miniMaxBaseUrl;
        config.miniMaxBaseUrl = nobodyListens;
        ServiceConfig::setCurrent(config);
        MiniMaxAPIService service("test-key-1", 1);
        startJob(service, "a cat");
        // The refused attempt waits its back-off; meanwhile the service becomes reachable.
        QVERIFY(world->clock.runUntil([&] { return !world->clock.sleepLog().isEmpty(); }));
        config.miniMaxBaseUrl = reachable;
        ServiceConfig::setCurrent(config);
        QVERIFY(world->clock.runUntil([&] { return !service.isLoading(); }));
        QVERIFY2(service.generatedVideoURL(), qPrintable(service.errorMessage().value_or("")));
        QCOMPARE(world->fake.requestsTo(kGenerationPath).size(), 1);
        QCOMPARE(inMilliseconds(world->clock.sleepLog()).mid(0, 2), QList<qint64>({2000, 10100}));
    }

    void aCutOffAnswerIsNotSentAgain_data() {
        QTest::addColumn<int>("cut"); // 0: dropped once the whole body was read, 1: status line then cut off
        QTest::newRow("dropped after the body was read") << 0;
        QTest::newRow("cut off after the status line") << 1;
    }

    void aCutOffAnswerIsNotSentAgain() {
        QFETCH(int, cut);
        Reply reply = Reply::dropped();
        if (cut == 1) {
            reply = Reply::json(R"({"task_id":"task-1","base_resp":{"status_code":0,"status_msg":"success"}})");
            reply.truncateAt = 10;
        }
        world->fake.generationReplies = {reply, reply, reply, reply};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QCOMPARE(service.errorMessage().value_or(QString()), kLostAfterSending);
        QVERIFY(!service.currentTaskId());
        QVERIFY(world->clock.sleepLog().isEmpty());
        world->clock.runUntil([] { return false; }, 120, 300);
        // Counted where the body arrives: neither the client nor the network layer sent it twice.
        QCOMPARE(world->fake.requestsTo(kGenerationPath).size(), 1);
        QVERIFY(world->fake.requestsTo(kQueryPath).isEmpty());
    }

    // --- a download that makes no real progress ends in bounded time

    void aDownloadWithoutRealProgressEndsWithinThreeMinutes_data() {
        QTest::addColumn<int>("kind"); // 0 half then held open, 1 a byte a second, 2 and 3 the server goes mid-body
        QTest::newRow("half the clip, then the connection held open") << 0;
        QTest::newRow("a byte a second") << 1;
        QTest::newRow("the server dies mid-body") << 2;
        QTest::newRow("the server vanishes mid-body") << 3;
    }

    void aDownloadWithoutRealProgressEndsWithinThreeMinutes() {
        QFETCH(int, kind);
        const QByteArray clip = fixtureClip();
        Reply download = kind == 1 ? Reply::trickle(clip, 1) : Reply::heldAfter(clip, clip.size() / 2);
        download.thenDie = kind == 2;
        download.thenVanish = kind == 3;
        Script script;
        script.downloads = {download};
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        startJob(service, "a cat");
        QVERIFY(world->clock.runUntil([&] { return !service.isLoading(); }, 600, 5000));
        const auto downloads = world->fake.requestsTo(kFirstDownloadPath);
        QVERIFY(!downloads.isEmpty());
        const double spent = double(downloads.first().at.msecsTo(world->clock.now())) / 1000.0;
        QVERIFY2(spent <= 180, qPrintable(QString::number(spent)));
        const QString message = service.errorMessage().value_or(QString());
        if (kind >= 2)
            QVERIFY2(message.startsWith("Video download error: "), qPrintable(message));
        else
            QCOMPARE(message, "Video download error: " + MiniMaxDownload::stalledText());
        QVERIFY(!service.generatedVideoURL());
        QCOMPARE(QDir(AppPaths::downloadsFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void aSlowDownloadThatKeepsComingIsNotCut() {
        // 32 KB a second, twice the floor, for 200 seconds: longer than a stalled download may take.
        const qint64 step = 320 * 1024;
        const QByteArray body = clipLike(20 * step - 24, 'v');
        Script script;
        script.downloads = {Reply::trickle(body, 10, step)};
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        QVERIFY(runJob(service));
        QVERIFY2(service.generatedVideoURL(), qPrintable(service.errorMessage().value_or("")));
        QCOMPARE(QFileInfo(*service.generatedVideoURL()).size(), body.size());
        QCOMPARE(world->fake.requestsTo(kFirstDownloadPath).size(), 1);
    }

    // --- clips are private to the user and do not pile up

    void aPartialClipIsPrivateWhileItArrives() {
        Script script;
        script.downloads = {Reply::heldAfter(fixtureClip(), 1000)};
        world->fake.scripts = {script};
        MiniMaxAPIService service("test-key-1", 1);
        startJob(service, "a cat");
        QString part;
        QVERIFY(world->clock.runUntil([&] {
            const QDir folder(AppPaths::downloadsFolder());
            const QStringList parts = folder.entryList({"*.part"}, QDir::Files | QDir::Hidden);
            part = parts.isEmpty() ? QString() : folder.filePath(parts.first());
            return !part.isEmpty() && world->fake.heldConnections() == 1;
        }));
        QCOMPARE(permissionsOf(part), kOwnerOnlyFile);
    }

    void downloadsFolderIsTheRuntimeFolderOnlyWhenPrivate_data() {
        QTest::addColumn<bool>("runtimeSet");
        QTest::addColumn<int>("runtimeMode");
        QTest::addColumn<bool>("usesRuntime");
        QTest::newRow("private runtime folder") << true << 0700 << true;
        QTest::newRow("runtime folder others may enter") << true << 0755 << false;
        QTest::newRow("no runtime folder") << false << 0700 << false;
    }

    void downloadsFolderIsTheRuntimeFolderOnlyWhenPrivate() {
        QFETCH(bool, runtimeSet);
        QFETCH(int, runtimeMode);
        QFETCH(bool, usesRuntime);
        QTemporaryDir dir;
        const QString runtime = dir.filePath("run");
        const QString cache = dir.filePath("cache");
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), mode_t(runtimeMode)) == 0);
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            savedCache.isNull() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", savedCache);
            AppPaths::setRoot(world->environment.root());
        });
        runtimeSet ? qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime)) : qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        AppPaths::setRoot({});
        const QString folder = AppPaths::downloadsFolder();
        QCOMPARE(folder, usesRuntime ? runtime + "/orvane" : cache + "/Orvane/downloads");
        QCOMPARE(permissionsOf(folder), kOwnerOnlyFolder);
    }

    void leftoverDownloadsOlderThanADayAreRemoved() {
        const QDir folder(AppPaths::downloadsFolder());
        const auto leave = [&](const QString& name, double hoursAgo) {
            QFile file(folder.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write("clip") == 4 && file.flush() &&
                   file.setFileTime(world->clock.now().addSecs(qint64(-hoursAgo * 3600)),
                                    QFileDevice::FileModificationTime);
        };
        QVERIFY(leave("minimax_video_A.mp4", 25));
        QVERIFY(leave("minimax_video_B.mp4.part", 48));
        QVERIFY(leave("minimax_video_C.mp4", 23));
        // A clip that waits to be filed is never cleaned away, in either downloads folder.
        QVERIFY(leave("Orvane_20251230_120000_a_cat.mp4", 48));
        const QDir fallback(AppPaths::fallbackDownloadsFolder());
        QVERIFY(fallback != folder);
        QFile waiting(fallback.filePath("Orvane_20251230_120001_a_dog.mp4"));
        QVERIFY(waiting.open(QIODevice::WriteOnly) && waiting.write("clip") == 4);
        QVERIFY(waiting.setFileTime(world->clock.now().addDays(-3), QFileDevice::FileModificationTime));
        QFile leftover(fallback.filePath("minimax_video_D.mp4.part"));
        QVERIFY(leftover.open(QIODevice::WriteOnly) && leftover.write("clip") == 4);
        QVERIFY(leftover.setFileTime(world->clock.now().addDays(-3), QFileDevice::FileModificationTime));
        QCOMPARE(AppPaths::removeStaleDownloads(), 3);
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({"Orvane_20251230_120000_a_cat.mp4", "minimax_video_C.mp4"}));
        QCOMPARE(fallback.entryList(QDir::Files | QDir::Hidden), QStringList({"Orvane_20251230_120001_a_dog.mp4"}));
    }

    // --- nothing of a job outlives its client

    void aClientsTasksEndWithIt_data() {
        // 0 answer to the paid request, 1 Retry-After wait, 2 polling, 3 download, 4 frame encoded on the pool
        QTest::addColumn<int>("phase");
        QTest::newRow("waiting for the answer to the paid request") << 0;
        QTest::newRow("waiting out a Retry-After") << 1;
        QTest::newRow("polling") << 2;
        QTest::newRow("downloading") << 3;
        QTest::newRow("encoding the first frame") << 4;
    }

    void aClientsTasksEndWithIt() {
        QFETCH(int, phase);
        Script script = Script::processingForever();
        if (phase == 0)
            world->fake.generationReplies = {Reply::hanging()};
        if (phase == 1)
            world->fake.generationReplies = {Reply::tooManyRequests("45")};
        if (phase == 3) {
            script.statuses = {"Success"};
            script.downloads = {Reply::heldAfter(fixtureClip(), 100)};
        }
        world->fake.scripts = {script};
        auto service = std::make_unique<MiniMaxAPIService>("test-key-1", 1);
        startJob(*service, "a cat");
        QVERIFY(phase == 4 || world->clock.runUntil([&] {
            switch (phase) {
            case 0:
                return world->fake.heldConnections() == 1;
            case 1:
                return world->clock.sleepLog().contains(45);
            case 2:
                return !world->fake.requestsTo(kQueryPath).isEmpty();
            default:
                return world->fake.heldConnections() == 1 && !world->fake.requestsTo(kFirstDownloadPath).isEmpty();
            }
        }));
        // The polling, and then the download, run on as the client's own tasks.
        QCOMPARE(TaskOwner::running(), phase == 2 || phase == 3 ? 1 : 0);
        service.reset();
        // Nothing waits on the clock for the client any more, and its open request has been given up.
        QVERIFY(QTest::qWaitFor([&] { return world->clock.pendingSleepers() == 0; }, 1000));
        QVERIFY(QTest::qWaitFor([&] { return world->fake.heldConnections() == 0; }, 1000));
        // Work left on the thread pool comes back to nothing: every task of the client has ended.
        QVERIFY(QTest::qWaitFor([] { return TaskOwner::running() == 0; }, 2000));
        if (phase == 4)
            QVERIFY(world->fake.requestsTo(kGenerationPath).isEmpty());
    }
};

QTEST_GUILESS_MAIN(MiniMaxServiceTest)
#include "tst_minimax_service.moc"
