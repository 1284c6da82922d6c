// The composer's per-keystroke and per-send work at scale: the mention query and
// its options for one keystroke in a 2,000-unit text with 20,000 known users
// (with the users as before the key, just changed, in a new view, with no copy
// of their names yet, and typed key by key), and
// the popup showing a key's options;
// the optimistic row of a send and a reaction's local change in a list of
// 100,000 messages; and how long a pasted 3840 x 2160 picture keeps the UI
// thread busy before its upload could start (PNG bytes are written as they
// are; other formats are converted on the pool); and, against the fake service
// on a thread of its own, the longest UI stall (the lateness of a 1 ms timer)
// while 20 pictures of 4000 x 3000 (JPEG and PNG) are dropped, uploaded, staged
// and sent, with the peak memory.
//
//   bench_composer [--benchmark_filter=...]
#include "core/images/image_cache.h"
#include "core/models/stoat_message.h"
#include "features/chat/chat_view.h"
#include "features/chat/input_bar.h"
#include "features/chat/mention_popup.h"
#include "features/chat/message_list_model.h"
#include "features/chat/pool_run.h"
#include "process_memory.h"
#include "service_thread.h"
#include "event_wait.h"
#include "stall_meter.h"
#include "state/ready_views.h"
#include "test_env.h"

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


// One keystroke: the mention query at the caret of a 2,000-unit text and its
// options over 20,000 users. Two queries take turns, so no key narrows the one
// before: "user_1"/"user_2" match a ninth of the users, ""/"" and "u"/"s" all of
// them, "zz"/"qq" none.
const QList<std::pair<QString, QString>> &keystrokeQueries()
{
    static const QList<std::pair<QString, QString>> queries{
        {QStringLiteral("user_1"), QStringLiteral("user_2")},
        {QString(), QString()},
        {QStringLiteral("u"), QStringLiteral("s")},
        {QStringLiteral("zz"), QStringLiteral("qq")},
    };
    return queries;
}

void mentionKeystrokes(benchmark::State &state, bool usersChange)
{
    const auto &[first, second] = keystrokeQueries().at(state.range(0));
    state.SetLabel(QStringLiteral("@%1").arg(first).toStdString());
    // A second map with the same users, as an event about one of them leaves it:
    // that user's record (and name) is built anew, the others are copied.
    const UserMap &all = users();
    UserMap changed = all;
    const StoatUser &middle = all.at(all.size() / 2).second;
    changed.insert(middle.id(), StoatUser::fromJson(QJsonObject{{"_id", middle.id()},
                                                                 {"username", QString(middle.username().data(), middle.username().size())},
                                                                 {"online", !middle.online()}}));
    const QString head = QString(1998 - first.size(), QLatin1Char('x')) + QStringLiteral(" @");
    const QString texts[2] = {head + first, head + second};
    MentionSearch search;
    int turn = 0;
    for (auto _ : state) {
        const QString &text = texts[turn ^= 1];
        const auto q = findMentionQuery(text, int(text.size()));
        auto options = search.options(q ? q->query : QString(), usersChange && turn ? changed : all);
        benchmark::DoNotOptimize(options);
    }
}

// The users known as before the key.
void BM_MentionKeystroke(benchmark::State &state)
{
    mentionKeystrokes(state, false);
}
BENCHMARK(BM_MentionKeystroke)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// Each key after the known users changed: their names are gathered again.
void BM_MentionKeystrokeUsersChanged(benchmark::State &state)
{
    mentionKeystrokes(state, true);
}
BENCHMARK(BM_MentionKeystrokeUsersChanged)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The first key in a new chat view: a new search over the names an earlier
// view copied (the copy is the container's).
void BM_MentionKeystrokeFresh(benchmark::State &state)
{
    const QString query = keystrokeQueries().at(state.range(0)).first;
    state.SetLabel(QStringLiteral("@%1").arg(query).toStdString());
    MentionNames names;
    MentionSearch(&names).options(QStringLiteral("x"), users());
    for (auto _ : state) {
        MentionSearch search(&names);
        auto options = search.options(query, users());
        benchmark::DoNotOptimize(options);
    }
}
BENCHMARK(BM_MentionKeystrokeFresh)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The first key with no copy of the names at all: the first "@..." since the
// program started.
void BM_MentionKeystrokeCold(benchmark::State &state)
{
    const QString query = keystrokeQueries().at(state.range(0)).first;
    state.SetLabel(QStringLiteral("@%1").arg(query).toStdString());
    for (auto _ : state) {
        auto options = mentionOptions(query, users());
        benchmark::DoNotOptimize(options);
    }
}
BENCHMARK(BM_MentionKeystrokeCold)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The first "@" and letter in a popup when no copy of the names exists yet
// (the first mention since the program started): time is the letter's key
// alone; "at" is the "@" key's and "turn" the event-loop turn between them,
// in which the copy is made.
void BM_MentionPopupFirstKeysCold(benchmark::State &state)
{
    test::TestEnv env;
    MentionNames &names = env.container().get(mentionNamesProvider);
    const UserMap &all = users();
    const QList<MentionOption> shown = mentionOptions(QStringLiteral("user_9"), all);
    double atNs = 0, turnNs = 0;
    for (auto _ : state) {
        names.clear();
        // The rows exist already and nothing is painted: those are the popup's
        // own costs, measured above.
        QWidget hidden;
        MentionPopup popup(env.container(), &hidden);
        popup.setOptions(shown);
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        popup.setQuery(QString(), all);
        atNs += double(t.nsecsElapsed());
        t.restart();
        QCoreApplication::processEvents();
        turnNs += double(t.nsecsElapsed());
        t.restart();
        popup.setQuery(QStringLiteral("user_1"), all);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["at_us"] = benchmark::Counter(atNs / 1e3, benchmark::Counter::kAvgIterations);
    state.counters["turn_us"] = benchmark::Counter(turnNs / 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MentionPopupFirstKeysCold)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Typing "@user_12" key by key, as the composer does it: each key's query and
// options, the search remembering the previous key's matches. Time is per key.
void BM_MentionTyping(benchmark::State &state)
{
    const UserMap &all = users();
    const QString typed = QStringLiteral("@user_12");
    const QString prefix = QString(1990, QLatin1Char('x')) + QLatin1Char(' ');
    MentionSearch search;
    for (auto _ : state) {
        for (int n = 1; n <= typed.size(); ++n) {
            const QString text = prefix + typed.left(n);
            const auto q = findMentionQuery(text, int(text.size()));
            auto options = search.options(q ? q->query : QString(), all);
            benchmark::DoNotOptimize(options);
        }
        search.reset();
    }
    state.counters["keys"] = benchmark::Counter(double(typed.size()), benchmark::Counter::kIsIterationInvariantRate
                                                                        | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MentionTyping)->Unit(benchmark::kMicrosecond);

// The popup showing a key's new options (two lists of six users, in turn).
void BM_MentionPopupRows(benchmark::State &state)
{
    test::TestEnv env;
    MentionPopup popup(env.container());
    popup.resize(400, 260);
    popup.show();
    const UserMap &all = users();
    const QList<MentionOption> a = mentionOptions(QStringLiteral("user_1"), all);
    const QList<MentionOption> b = mentionOptions(QStringLiteral("user_2"), all);
    bool flip = false;
    for (auto _ : state) {
        popup.setOptions((flip = !flip) ? a : b);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_MentionPopupRows)->Unit(benchmark::kMicrosecond);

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

void BM_StallStageAndSend20Pictures(benchmark::State &state)
{
    for (auto _ : state) {
        bench::SignedIn s;
        QTemporaryDir dir;
        QStringList files;
        const QByteArray jpeg = bench::encoded(bench::photo(3), "JPEG");
        const QByteArray png = bench::encoded(bench::photo(4), "PNG");
        for (int i = 0; i < 20; ++i) {
            const QString path = dir.filePath(i % 2 ? QStringLiteral("q%1.png").arg(i) : QStringLiteral("p%1.jpg").arg(i));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(i % 2 ? png : jpeg);
            files << path;
        }
        s.warmUp();
        const StoatChannel *channel = s.c().get(channelsProvider).peek().find(s.general);
        auto *view = new ChatView(s.c(), *channel);
        s.show(view);
        test::waitUntil([&] { return !view->loading(); }, 20000);
        bench::resetPeak();
        bench::StallMeter meter;
        meter.start();
        test::await(view->onFilesDropped(files));
        bench::runUntil(
            [&] {
                int shown = 0;
                for (QWidget *tile : view->inputBar()->tiles())
                    shown += tile->property("pictureShown").toBool();
                return shown == 20;
            },
            60000);
        view->send();
        bench::runUntil([&] { return view->messages().size() == 1 && !view->messages().at(0).pending(); }, 30000);
        bench::runFor(1500); // the sent row's pictures arrive
        meter.stop();
        const double peak = bench::mb(bench::procStatus("VmHWM:"));
        std::printf("longest UI stall staging 20 pictures of 4000x3000 and sending them %.1f ms (peak memory %.1f MB; "
                    "of the stall %.1f ms running, %.1f ms waiting for a CPU)\n",
                    meter.worstMs(), peak, meter.worstRanMs(), meter.worstWaitedMs());
        std::fflush(stdout);
        state.counters["stall_ms"] = meter.worstMs();
        state.counters["stall_waiting_ms"] = meter.worstWaitedMs();
        state.counters["peak_MB"] = peak;
        state.counters["staged"] = view->staged().size();
        state.counters["decodes"] = s.c().get(imageCacheProvider).decodesStarted();
    }
}
BENCHMARK(BM_StallStageAndSend20Pictures)->Unit(benchmark::kMillisecond)->Iterations(1);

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
