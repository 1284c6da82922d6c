// The share card of a message of eight long lines of mixed Chinese and Latin
// text with a QR code: drawn at 1080 x 1560 and encoded as PNG, on the UI
// thread as the share flow does it.
//
//   build/bench/bench_share_card [--benchmark_...]
//
// First one pass prints the time of the first card (fonts cold, in a fresh
// process) and the PNG's size; then Google Benchmark repeats drawing and
// encoding, together and apart (warm).
// Targets: under 600 ms for the first card and 150 ms warm on one core; the PNG under 1 MB.
#include "core/sharing/share_card.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

zuno::ZunoShareData record()
{
    QStringList lines;
    for (int i = 1; i <= 8; ++i)
        lines << QStringLiteral("第%1段：周末读书会改到晚上八点 in Room 302, bring your notes and 一本你最近在读的书，"
                                "我们会讨论 chapter %1 的内容并分享各自的 takeaways。")
                     .arg(i);
    zuno::StoatMessage::Data d;
    d.id = QStringLiteral("01HZX3Q9V6W8Y2K4M7N5P1R3T0");
    d.channel = QStringLiteral("01HZX3Q9V6W8Y2K4M7N5P1R3T9");
    d.content = lines.join(QLatin1Char('\n'));
    return zuno::ZunoShareData::message(QStringLiteral("读书会管理员 Alice"),
                                        zuno::InstanceConfig(QStringLiteral("chat.zuno.cn")), zuno::StoatMessage(d));
}

void RenderAndEncode(benchmark::State &state)
{
    const zuno::ZunoShareData data = record();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray png = zuno::encodeZunoShareCard(zuno::paintZunoShareCard(data, true));
        bytes = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["png_kB"] = double(bytes) / 1024.0;
}

void RenderOnly(benchmark::State &state)
{
    const zuno::ZunoShareData data = record();
    for (auto _ : state) {
        const QImage card = zuno::paintZunoShareCard(data, true);
        benchmark::DoNotOptimize(card.constBits());
    }
}

void EncodeOnly(benchmark::State &state)
{
    const QImage card = zuno::paintZunoShareCard(record(), true);
    for (auto _ : state) {
        const QByteArray png = zuno::encodeZunoShareCard(card);
        benchmark::DoNotOptimize(png.constData());
    }
}

} // namespace

BENCHMARK(RenderAndEncode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(RenderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeOnly)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QElapsedTimer timer;
    timer.start();
    const QByteArray first = zuno::encodeZunoShareCard(zuno::paintZunoShareCard(record(), true));
    const qint64 firstMs = timer.elapsed();
    std::printf("first card (fonts cold): %lld ms, PNG %.0f kB (targets: < 600 ms, < 1024 kB)\n",
                static_cast<long long>(firstMs), first.size() / 1024.0);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
