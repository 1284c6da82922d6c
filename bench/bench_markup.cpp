// The message markup parser over 100,000 typical messages: short chat lines,
// mentions, bold and code spans, addresses, lists, quotes and code blocks, as a
// channel's history mixes them. Each message is parsed into blocks with their
// inline pieces and searched for its first address, as the message view does.
//
//   build/bench/bench_markup [FILE.jsonl] [--benchmark_...]
//
// FILE (one message object a line, its "content" read) replaces the generated
// messages. First one pass prints the time and the peak memory; then Google
// Benchmark repeats it. Target: 100,000 messages parsed in under 0.5 s.
#include "bench_args.h"
#include "features/chat/markup.h"
#include "process_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kMessages = 100000;

QStringList &input()
{
    static QStringList messages;
    return messages;
}

QStringList generate()
{
    const QStringList shapes = {
        QStringLiteral("好的，我晚点看一下"),
        QStringLiteral("<@01HZX4K6Y3P8Q2R7S9T0V1W2X3> 你看这个 **重要** 的问题"),
        QStringLiteral("今天的会议改到下午三点 @everyone"),
        QStringLiteral("文档在这里 https://docs.example.cn/spaces/team/page?id=12345（内部）"),
        QStringLiteral("运行 `npm run build` 之后再试试，*应该*可以了"),
        QStringLiteral("# 发布说明\n- 修复了登录问题\n- 优化了消息列表\n12. 其他改进\n> 感谢大家的反馈"),
        QStringLiteral("```js\nconst a = 1;\nfunction f(x) { return x * 2; }\n```\n上面的代码有 ~~问题~~ 已修复"),
        QStringLiteral("哈哈哈哈😂😂 这也太好笑了吧"),
        QStringLiteral("明天见！\n\n记得带电脑"),
        QStringLiteral("Check this out: https://example.com/a/b/c and tell <@01HZX4K6Y3P8Q2R7S9T0V1W2X4> what you think"),
    };
    QStringList out;
    out.reserve(kMessages);
    QRandomGenerator rng(7);
    for (int i = 0; i < kMessages; ++i) {
        QString m = shapes[int(rng.bounded(qsizetype(shapes.size())))];
        m += QString::number(i); // no two alike
        out.append(m);
    }
    return out;
}

bool load(const QString &path, QStringList &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        if (o.contains(QLatin1String("content")))
            out.append(o.value(QLatin1String("content")).toString());
    }
    return true;
}

// What the view keeps of a message; summed so nothing is optimised away.
qint64 parseAll(const QStringList &messages)
{
    qint64 pieces = 0;
    for (const QString &m : messages) {
        const QList<zuno::markup::Block> blocks = zuno::markup::parseBlocks(m);
        for (const auto &b : blocks)
            pieces += b.spans.size() + 1;
        pieces += zuno::markup::findUrl(m).length;
    }
    return pieces;
}

void ParseMessages(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAll(input()));
    state.SetItemsProcessed(state.iterations() * input().size());
}

} // namespace

BENCHMARK(ParseMessages)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString file = bench::takeInputArgument(argc, argv);
    if (file.isEmpty())
        input() = generate();
    else if (!load(file, input()))
        return 1;

    QElapsedTimer t;
    t.start();
    const qint64 pieces = parseAll(input());
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("markup: %lld messages parsed in %.1f ms (%lld pieces; target < 500 ms) — %s\n",
                static_cast<long long>(input().size()), ms, static_cast<long long>(pieces),
                ms < 500 ? "ok" : "OVER");
    std::printf("peak memory: %.1f MB\n", bench::mb(bench::procStatus("VmHWM:")));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
