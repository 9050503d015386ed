// Downloads a 50 MB file from a local nginx with DownLoad and with curl, several rounds each,
// and prints the throughputs and their ratio (best and median round of each).

#include "update/download.h"
#include "update/tst_download_peers.h"
#include "update/tst_update_doubles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// FileSize is 50 MiB. The same value sets the content nginx serves, the size each download must
// reach to count as a success, and the numerator of every throughput figure.
constexpr qint64 FileSize = 50 * 1024 * 1024;
constexpr int Rounds = 5;

double megabytesPerSecond(qint64 nanoseconds)
{
    // Converts one round's nanoseconds to MiB per second. For example, 500,000,000 ns gives 50 /
    // 0.5 = 100.0 MB/s.
    return double(FileSize) / (1024 * 1024) / (double(nanoseconds) / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (NginxServer::program().isEmpty()) {
        std::fprintf(stderr, "nginx is not installed\n");
        return 1;
    }
    NginxServer nginx;
    nginx.put(QStringLiteral("big.bin"), QByteArray(FileSize, 'b'));
    if (!nginx.start()) {
        std::fprintf(stderr, "nginx did not start: %s\n", nginx.errorLog().constData());
        return 1;
    }
    const QString url = nginx.url(QStringLiteral("/big.bin"));
    // curl is looked for only in these three folders. An empty result ends the run before any
    // timing.
    const QString curlProgram = QStandardPaths::findExecutable(QStringLiteral("curl"),
                                                               {QStringLiteral("/usr/bin"),
                                                                QStringLiteral("/usr/local/bin"),
                                                                QStringLiteral("/bin")});
    if (curlProgram.isEmpty()) {
        std::fprintf(stderr, "curl is not installed\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("big.bin"));

    // One untimed fetch brings the file into the page cache for both.
    QProcess warmUp;
    warmUp.start(curlProgram, {QStringLiteral("-s"), QStringLiteral("-o"), target, url});
    // The warm-up's result is not checked. Only the removal of its file matters to the rounds that
    // follow.
    warmUp.waitForFinished(120000);
    QFile::remove(target);

    RecordingMessages messages;
    std::vector<qint64> ourTimes;
    std::vector<qint64> curlTimes;
    for (int round = 0; round < Rounds; ++round) {
        // A new DownLoad and spy are built in each round and destroyed at its end. Completed's
        // first argument must be true for the round to count.
        DownLoad down(messages);
        QSignalSpy completed(&down, &DownLoad::Completed);
        QElapsedTimer clock;
        clock.start();
        down.download(url, target);
        // Three things fail a round: a wait longer than 120 s, a false first argument, or a file
        // of the wrong size. Any failure ends the whole benchmark with status 1 and prints no
        // summary.
        if (!completed.wait(120000) || !completed.first().at(0).toBool()
            || QFileInfo(target).size() != FileSize) {
            std::fprintf(stderr, "DownLoad failed\n");
            return 1;
        }
        const qint64 elapsed = clock.nsecsElapsed();
        ourTimes.push_back(elapsed);
        QFile::remove(target);

        QProcess curl;
        clock.restart();
        // The curl time includes starting its process, because the clock restarts before start().
        curl.start(curlProgram, {QStringLiteral("-s"), QStringLiteral("-o"), target, url});
        if (!curl.waitForFinished(120000) || curl.exitCode() != 0
            || QFileInfo(target).size() != FileSize) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        const qint64 curlElapsed = clock.nsecsElapsed();
        curlTimes.push_back(curlElapsed);
        QFile::remove(target);
        std::printf("round %d: DownLoad %.1f MB/s, curl %.1f MB/s\n",
                    round + 1,
                    megabytesPerSecond(elapsed),
                    megabytesPerSecond(curlElapsed));
    }
    // Both vectors are sorted in place and separately, so index 0 is each tool's fastest round and
    // Rounds / 2 = 2 is the median of five. The two figures at one index can come from different
    // rounds.
    const auto report =
        [](const char *label, std::vector<qint64> &ours, std::vector<qint64> &theirs, size_t at) {
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
            const double a = megabytesPerSecond(ours.at(at));
            const double b = megabytesPerSecond(theirs.at(at));
            std::printf("%s: DownLoad %.1f MB/s, curl %.1f MB/s, ratio %.2f (target >= 0.90)\n",
                        label,
                        a,
                        b,
                        a / b);
        };
    report("best", ourTimes, curlTimes, 0);
    report("median", ourTimes, curlTimes, Rounds / 2);
    return 0;
}
