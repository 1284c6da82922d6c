// The painted message list at scale: a channel of 100,000 loaded messages opened
// to its first paint, a fling through them, a page of 100 older messages added
// while reading (the anchored row must move at most 1 px), and the markup of
// 100,000 typical messages parsed. Messages are generated, or read from a JSONL
// file (one message object a line) given as the first argument or in
// ZUNO_BENCH_CHAT_JSONL. Prints the peak memory.
//
//   bench_chat [messages.jsonl] [--benchmark_filter=...]
#include "bench_args.h"
#include "core/models/stoat_message.h"
#include "core/platform/clock.h"
#include "core/widgets/theme.h"
#include "features/chat/markup.h"
#include "features/chat/message_list_model.h"
#include "features/chat/message_list_view.h"
#include "process_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace zuno;

namespace {

QList<StoatMessage> &input()
{
    static QList<StoatMessage> messages; // newest first
    return messages;
}

QString ulidAt(qint64 ms, quint64 salt)
{
    static const char *alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    QString out(26, QLatin1Char('0'));
    for (int i = 9; i >= 0; --i, ms >>= 5)
        out[i] = QLatin1Char(alphabet[ms & 31]);
    quint64 r = salt * 6364136223846793005ULL + 1442695040888963407ULL;
    for (int i = 25; i >= 10; --i, r >>= 5)
        out[i] = QLatin1Char(alphabet[r & 31]);
    return out;
}

QList<StoatMessage> generate(int n, qint64 endMs, quint64 saltBase = 0)
{
    static const QStringList lines{
        QStringLiteral("大家好！"), QStringLiteral("早上好 ☀️ 今天 **一起** 开黑吗"),
        QStringLiteral("看看这个链接 https://zuno.test/app 很有意思"), QStringLiteral("> 引用一下\n同意 `code` 的说法"),
        QStringLiteral("# 标题\n- 第一项\n- 第二项"), QStringLiteral("哈哈哈 ~~删掉~~ *斜体*"),
        QStringLiteral("收到，<@01HZZZZZZZZZZZZZZZZZZZZZZZ> 晚点说"),
        QStringLiteral("这是一条比较长的消息，用来看换行：周末的活动安排在晚上八点，地点是语音大厅，大家记得准时参加，"
                       "有问题可以在这里留言。"),
    };
    QList<StoatMessage> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) { // newest first
        StoatMessage::Data d;
        d.id = ulidAt(endMs - qint64(i) * 45000, saltBase + quint64(i));
        d.channel = QStringLiteral("01HCHANNEL0000000000000000");
        d.author = QStringLiteral("01HUSER%1").arg(i % 20, 19, 10, QLatin1Char('0'));
        d.content = lines[i % lines.size()];
        if (i % 37 == 0)
            d.reactions.insert(QStringLiteral("👍"), {d.author});
        out.append(StoatMessage(d));
    }
    return out;
}

bool load(const QString &path, QList<StoatMessage> &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    QList<StoatMessage> oldestFirst;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty())
            continue;
        try {
            oldestFirst.append(StoatMessage::fromJson(QJsonDocument::fromJson(line).object()));
        } catch (...) {
        }
    }
    out = QList<StoatMessage>(oldestFirst.rbegin(), oldestFirst.rend());
    return !out.isEmpty();
}

struct ListSetup {
    Theme theme;
    SystemClock clock;
    MessageListModel model;
    MessageListView view{theme, clock, model};
    QImage frame{1000, 700, QImage::Format_ARGB32_Premultiplied};

    ListSetup()
    {
        MessageContentContext ctx;
        ctx.theme = &theme;
        ctx.userName = [](const QString &) { return std::optional<QString>(); };
        view.setContentContext(ctx);
        view.resize(frame.size());
        view.show();
    }
    void paint()
    {
        QPainter p(&frame);
        view.render(&p);
    }
};

void OpenToFirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        ListSetup s;
        QElapsedTimer t;
        t.start();
        s.model.reset(input());
        s.paint();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        state.counters["rows"] = s.model.size();
        state.counters["painted"] = s.view.paintedRows().size();
    }
}

void Fling(benchmark::State &state)
{
    ListSetup s;
    s.model.reset(input());
    s.paint();
    const int frames = int(state.range(0));
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < frames; ++i) {
            s.view.scrollByPixels(60); // a fast fling: 60 px a frame
            s.paint();
        }
        const double ms = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(ms / 1e3);
        state.counters["ms_per_frame"] = ms / frames;
        state.counters["cached_rows"] = s.view.cachedContents();
    }
}

void OlderPageKeepsTheAnchor(benchmark::State &state)
{
    const QList<StoatMessage> &all = input();
    const int loaded = std::min<int>(int(all.size()) - 100, 5000);
    double worst = 0;
    for (auto _ : state) {
        ListSetup s;
        s.model.reset(all.mid(0, loaded));
        s.paint();
        s.view.scrollByPixels(1500);
        s.paint();
        const QString anchor = *s.view.anchorId();
        const int before = s.view.rowRect(s.model.rowOf(anchor))->top();
        QElapsedTimer t;
        t.start();
        s.model.appendOlder(all.mid(loaded, 100));
        s.paint();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        const int after = s.view.rowRect(s.model.rowOf(anchor))->top();
        worst = std::max(worst, double(std::abs(after - before)));
    }
    state.counters["anchor_moved_px"] = worst;
}

void ParseMarkup(benchmark::State &state)
{
    const QList<StoatMessage> &all = input();
    const int n = std::min<int>(int(all.size()), 100000);
    for (auto _ : state) {
        qsizetype blocks = 0;
        for (int i = 0; i < n; ++i)
            blocks += markup::parseBlocks(all[i].content()).size();
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["messages"] = n;
}

BENCHMARK(OpenToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(Fling)->Unit(benchmark::kMillisecond)->UseManualTime()->Arg(600)->Iterations(2);
BENCHMARK(OlderPageKeepsTheAnchor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(ParseMarkup)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString file = bench::takeInputArgument(argc, argv, qEnvironmentVariable("ZUNO_BENCH_CHAT_JSONL"));
    if (file.isEmpty())
        input() = generate(100100, QDateTime::currentMSecsSinceEpoch());
    else if (!load(file, input()))
        return 1;
    std::printf("messages: %lld\n", qlonglong(input().size()));
    bench::resetPeak();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak memory: %.1f MB (resident now %.1f MB)\n", bench::mb(bench::procStatus("VmHWM:")),
                bench::mb(bench::procStatus("VmRSS:")));
    return 0;
}
