// The composer's per-keystroke and per-send work at scale: the mention query and
// its options for one keystroke in a 2,000-unit text with 20,000 known users;
// the optimistic row of a send and a reaction's local change in a list of
// 100,000 messages; and how long a pasted 3840 x 2160 picture keeps the UI
// thread busy before its upload could start (PNG bytes are written as they
// are; other formats are converted on the pool).
//
//   bench_composer [--benchmark_filter=...]
#include "core/models/stoat_message.h"
#include "features/chat/mention_popup.h"
#include "features/chat/message_list_model.h"
#include "features/chat/pool_run.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

using namespace zuno;

namespace {

UserMap &users()
{
    static UserMap map;
    if (map.size() == 0) {
        for (int i = 0; i < 20000; ++i) {
            const QString id = QStringLiteral("01HUSER%1").arg(i, 19, 10, QLatin1Char('0'));
            map.insert(id, StoatUser::fromJson(QJsonObject{{"_id", id},
                                                           {"username", QStringLiteral("user_%1").arg(i * 7919 % 20000)},
                                                           {"online", i % 3 == 0}}));
        }
    }
    return map;
}

QList<StoatMessage> manyMessages(int n)
{
    QList<StoatMessage> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        StoatMessage::Data d;
        d.id = QStringLiteral("01HMSG%1").arg(n - i, 20, 10, QLatin1Char('0'));
        d.channel = QStringLiteral("CH");
        d.author = QStringLiteral("A");
        d.content = QStringLiteral("消息 %1").arg(i);
        out.append(StoatMessage(d));
    }
    return out;
}

void BM_MentionKeystroke(benchmark::State &state)
{
    const UserMap &all = users();
    QString text = QString(1990, QLatin1Char('x')) + QStringLiteral(" @user_1");
    for (auto _ : state) {
        const auto q = findMentionQuery(text, int(text.size()));
        auto options = mentionOptions(q ? q->query : QString(), all);
        benchmark::DoNotOptimize(options);
    }
}
BENCHMARK(BM_MentionKeystroke)->Unit(benchmark::kMicrosecond);

void BM_SendRowAndReactionIn100k(benchmark::State &state)
{
    MessageListModel model;
    model.reset(manyMessages(100000));
    const QString target = model.at(50000).id();
    int n = 0;
    for (auto _ : state) {
        StoatMessage::Data d;
        const QString nonce = QUuid::createUuid().toString(QUuid::WithoutBraces);
        d.id = QStringLiteral("local-") + nonce;
        d.nonce = nonce;
        d.content = QStringLiteral("hi");
        d.pending = true;
        model.prepend(StoatMessage(d));
        const int row = model.rowOf(target);
        StoatMessage::Reactions r = model.at(row).reactions();
        r.insert(QStringLiteral("👍"), QStringList{QString::number(++n)});
        model.replace(row, model.at(row).copyWith({.reactions = r}));
    }
}
BENCHMARK(BM_SendRowAndReactionIn100k)->Unit(benchmark::kMicrosecond);

// The UI thread's share of a paste: PNG bytes are written as they are; a TIFF
// is converted on the pool while the UI thread only waits.
void BM_Paste4kUiThread(benchmark::State &state)
{
    QImage img(3840, 2160, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); x += 16)
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) % 256));
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
    }
    QTemporaryDir dir;
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QFile f(dir.path() + QStringLiteral("/p%1.png").arg(++i));
        f.open(QIODevice::WriteOnly);
        f.write(png);
        f.close();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_Paste4kUiThread)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
