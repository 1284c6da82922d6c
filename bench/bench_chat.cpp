// The painted message list at scale: a channel of 100,000 loaded messages opened
// to its first paint, a fling through them, a page of 100 older messages added
// while reading (the anchored row must move at most 1 px), and the markup of
// 100,000 typical messages parsed. Messages are generated, or read from a JSONL
// file (one message object a line) given as the first argument or in
// ZUNO_BENCH_CHAT_JSONL. Prints the peak memory.
//
// Against the fake service (on a thread of its own), each printing the longest
// UI stall (the lateness of a 1 ms timer) and its peak memory: a channel of 200
// messages, each with a 4000 x 3000 picture, opened and scrolled through; a
// jump 2,000 rows deep followed by resizes of the window while scrolled up;
// and the pinned list of a channel of 50 pinned messages of about 2,000
// characters each (Chinese with emoji, English words, a long paragraph with
// and without a line after it, many short lines, one word longer than a line)
// opened, then the channel searched for a word they share.
//
//   bench_chat [messages.jsonl] [--benchmark_filter=...]
#include "bench_args.h"
#include "core/images/image_cache.h"
#include "core/models/stoat_message.h"
#include "core/platform/clock.h"
#include "core/widgets/theme.h"
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/ios_sheet.h"
#include "features/chat/channel_search_page.h"
#include "features/chat/chat_page.h"
#include "features/chat/chat_view.h"
#include "features/chat/markup.h"
#include "features/chat/message_list_model.h"
#include "features/chat/message_list_view.h"
#include "process_memory.h"
#include "service_thread.h"
#include "event_wait.h"
#include "stall_meter.h"
#include "state/ready_views.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace zuno;

namespace {

// Measures the message list in two ways. The list benchmarks drive a bare model and view through
// ListSetup, over one shared newest-first list from input(), and paint into an image without an
// event loop, so they time just the calls they wrap. The Stall benchmarks sign in to a fake
// service, fill a channel, warm up, reset the peak memory, and then drive real pages through the
// event loop while a meter runs; report() prints what it saw. main() must set the input path held
// here before a list benchmark first calls input().
QString &inputFile()
{
    static QString path;
    return path;
}

QList<StoatMessage> generate(int n, qint64 endMs, quint64 saltBase = 0);
bool load(const QString &path, QList<StoatMessage> &out);

// Made on first use, so the benchmarks against the service do not carry them.
QList<StoatMessage> &input()
{
    static QList<StoatMessage> messages; // newest first
    // Empty only on the first call: generation gives 100,100 messages, and a file that yields none
    // ends the process in qFatal.
    if (messages.isEmpty()) {
        if (inputFile().isEmpty())
            messages = generate(100100, QDateTime::currentMSecsSinceEpoch());
        else if (!load(inputFile(), messages))
            qFatal("no messages in %s", qPrintable(inputFile()));
        std::printf("messages: %lld\n", qlonglong(messages.size()));
    }
    return messages;
}

// Builds a 26-character id that sorts by time: ten base-32 digits of the milliseconds, then
// sixteen derived from the salt. The alphabet is in ASCII order, so comparing ids as strings
// compares their times first.
QString ulidAt(qint64 ms, quint64 salt)
{
    static const char *alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    QString out(26, QLatin1Char('0'));
    // Fills from the right, five bits a digit. For ms = 33 the last time digit is 33 & 31 = 1, the
    // next is 33 >> 5 = 1, and the rest stay 0.
    for (int i = 9; i >= 0; --i, ms >>= 5)
        out[i] = QLatin1Char(alphabet[ms & 31]);
    // Multiplying by an odd number modulo 2^64 maps different salts to different values, so two
    // messages of the same millisecond still get different ids. The 64 bits fill thirteen digits,
    // which leaves positions 10 to 12 at 0.
    quint64 r = salt * 6364136223846793005ULL + 1442695040888963407ULL;
    for (int i = 25; i >= 10; --i, r >>= 5)
        out[i] = QLatin1Char(alphabet[r & 31]);
    return out;
}

// Deterministic for given arguments, so runs differ only in the time they end at. Message i is 45
// seconds older than message i - 1, takes text i % 8 and author i % 20, and every 37th one, from i
// = 0, carries a reaction.
QList<StoatMessage> generate(int n, qint64 endMs, quint64 saltBase)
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

// Reads a file ordered oldest first and hands it back newest first, the order the model is given.
// Returns false when the file can't be opened or gives no message at all.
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
        // A line that is not JSON arrives here as an empty object, so a line is dropped only when
        // StoatMessage::fromJson throws; the rest of the file is still read.
        try {
            oldestFirst.append(StoatMessage::fromJson(QJsonDocument::fromJson(line).object()));
        } catch (...) {
        }
    }
    out = QList<StoatMessage>(oldestFirst.rbegin(), oldestFirst.rend());
    return !out.isEmpty();
}

// The view takes references to the theme, clock and model, and its context keeps a pointer to the
// theme. They must therefore stay declared before it, to be built first and destroyed last.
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
        // No user is ever found, so mentions are laid out without a known name and no user store
        // is needed.
        ctx.userName = [](const QString &) { return std::optional<QString>(); };
        view.setContentContext(ctx);
        view.resize(frame.size());
        view.show();
    }
    // Renders synchronously into the image, so the cost of a frame falls inside the caller's timer
    // instead of in a later paint event.
    void paint()
    {
        QPainter p(&frame);
        view.render(&p);
    }
};

void OpenToFirstPaint(benchmark::State &state)
{
    // Each iteration gets a new view with nothing cached, built before the timer starts so that
    // its construction is not counted.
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
    // Set up once outside the loop, so the second iteration goes on from where the first stopped:
    // 600 frames of 60 px are 36,000 px, and two iterations cover 72,000 px.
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
        // The library takes seconds. A run of 1,200 ms over 600 frames is reported as 1.2 s, and
        // as 2 ms in ms_per_frame.
        state.SetIterationTime(ms / 1e3);
        state.counters["ms_per_frame"] = ms / frames;
        state.counters["cached_rows"] = s.view.cachedContents();
    }
}

void OlderPageKeepsTheAnchor(benchmark::State &state)
{
    const QList<StoatMessage> &all = input();
    // Leaves 100 messages to serve as the older page, so the input must hold more than 100. With
    // 100,100 messages 5,000 are loaded and the page is 5,000 to 5,099; with 600 it is 500 loaded
    // and 500 to 599.
    const int loaded = std::min<int>(int(all.size()) - 100, 5000);
    double worst = 0;
    for (auto _ : state) {
        ListSetup s;
        s.model.reset(all.mid(0, loaded));
        s.paint();
        s.view.scrollByPixels(1500);
        // The anchor is read after this paint, once the rows at the scrolled position have been
        // laid out; both dereferences below need an anchor and a row with a rectangle.
        s.paint();
        const QString anchor = *s.view.anchorId();
        const int before = s.view.rowRect(s.model.rowOf(anchor))->top();
        QElapsedTimer t;
        t.start();
        s.model.appendOlder(all.mid(loaded, 100));
        s.paint();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        // The row is looked up by id again rather than by its old index, so the comparison follows
        // the message itself. The largest shift of all iterations is reported as a counter; no
        // limit is enforced here.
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
        // Uses the sum, so the compiler can't drop the parsing as work without a result.
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["messages"] = n;
}

// Reads the channel from the signed-in client's own store, so it is called after warmUp(). A
// missing channel ends the run, as there would be nothing to measure.
StoatChannel channelOf(bench::SignedIn &s, const QString &id)
{
    const StoatChannel *ch = s.c().get(channelsProvider).peek().find(id);
    if (!ch)
        qFatal("no channel %s", qPrintable(id));
    return *ch;
}

// Call it after the meter has stopped. The peak is the process's high-water mark since the last
// resetPeak(), so it also includes whatever was still resident at that moment.
void report(benchmark::State &state, const char *what, const bench::StallMeter &meter)
{
    const double peak = bench::mb(bench::procStatus("VmHWM:"));
    std::printf("longest UI stall %s %.1f ms (peak memory %.1f MB; of the stall %.1f ms running, %.1f ms waiting "
                "for a CPU)\n",
                what, meter.worstMs(), peak, meter.worstRanMs(), meter.worstWaitedMs());
    // Flushed at once, so the line is not lost in the buffer if a later benchmark aborts the
    // process.
    std::fflush(stdout);
    state.counters["stall_ms"] = meter.worstMs();
    state.counters["stall_waiting_ms"] = meter.worstWaitedMs();
    state.counters["peak_MB"] = peak;
}

void StallOpenAndScrollPictures(benchmark::State &state)
{
    for (auto _ : state) {
        bench::SignedIn s;
        const QByteArray jpeg = bench::encoded(bench::photo(1), "JPEG");
        // One message a minute from 300 minutes ago puts the last of the 200 at 101 minutes ago,
        // so none lies in the future.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 300LL * 60000;
        for (int i = 0; i < 200; ++i)
            s.addPictureMessage(QStringLiteral("照片 %1").arg(i), jpeg, QStringLiteral("p%1.jpg").arg(i),
                                start + qint64(i) * 60000);
        s.warmUp();
        // Encoding the picture, filling the channel and warming up are done by now, so neither the
        // peak nor the stall counts them. The meter starts before the view is built, so its
        // construction does count.
        bench::resetPeak();
        bench::StallMeter meter;
        meter.start();
        auto *view = new ChatView(s.c(), channelOf(s, s.general));
        s.show(view);
        bench::runUntil([&] { return !view->loading(); }, 20000);
        MessageListView *list = view->listView();
        // From the newest to the oldest, about a screen a second.
        for (int step = 0; step < 2000 && !(list->nearOldestEnd(10) && !view->hasMore()); ++step) {
            list->scrollByPixels(40);
            bench::runFor(16);
        }
        bench::runFor(1000); // the last pictures arrive
        meter.stop();
        state.counters["rows"] = view->messages().size();
        state.counters["downloads"] = s.c().get(imageCacheProvider).downloadsStarted();
        report(state, "opening a channel of 200 pictures and scrolling through it", meter);
    }
}

void StallJumpDeepAndResize(benchmark::State &state)
{
    for (auto _ : state) {
        bench::SignedIn s;
        const QByteArray jpeg = bench::encoded(bench::photo(2), "JPEG");
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 2200LL * 60000;
        QStringList ids; // oldest first
        // The service runs on its own thread, so its state is filled there. The lambda writes ids
        // and reads jpeg by reference, which relies on run() returning only when it is done.
        s.service.run([&] {
            fake::FakeState &st = s.service.state();
            const QString file = st.addFile(QStringLiteral("attachments"), QStringLiteral("p.jpg"),
                                            QStringLiteral("image/jpeg"), jpeg);
            for (int i = 0; i < 2100; ++i) {
                const QString link = QStringLiteral("https://site%1.cn/").arg(i);
                // Every message has a link of its own, with its preview registered before the
                // message is added, so 2,100 different previews are in play.
                st.embeds.insert(link, QJsonObject{{"type", "Website"}, {"title", QStringLiteral("页面 %1").arg(i)},
                                                   {"description", QStringLiteral("一段描述")}});
                QJsonObject extra;
                if (i % 5 == 0) {
                    // A picture of its own for every fifth message.
                    QString own = st.addFile(QStringLiteral("attachments"), QStringLiteral("p%1.jpg").arg(i),
                                             QStringLiteral("image/jpeg"), jpeg);
                    // This gives 420 pictures, i = 0, 5, up to 2,095. They share their bytes but
                    // are separate files to the client.
                    extra.insert("attachments", QJsonArray{st.files.value(own).toJson()});
                }
                ids << st.addMessage(s.general, s.bob, QStringLiteral("第 %1 条，看看 %2").arg(i).arg(link), extra,
                                     start + qint64(i) * 60000);
            }
            Q_UNUSED(file);
        });
        s.warmUp();
        bench::resetPeak();
        bench::StallMeter meter;
        meter.start();
        auto *view = new ChatView(s.c(), channelOf(s, s.general));
        s.show(view);
        bench::runUntil([&] { return !view->loading(); }, 20000);
        bench::runFor(300);
        // ids is oldest first, so of 2,100 entries this is ids[100], the 2,000th message counted
        // from the newest.
        test::await(view->jumpToMessage(ids[ids.size() - 2000]));
        bench::runUntil([&] { return !view->listView()->animating(); }, 5000);
        bench::runFor(500);
        for (int i = 0; i < 12; ++i) {
            // Even steps shrink from 1200 by 40 px each time and odd ones return to 1000, while
            // the height cycles through 700, 660 and 620: 1200 x 700, 1000 x 660, 1160 x 620, 1000
            // x 700. The width changes at each step up to i = 10, where it is 1000 as well, and
            // every new width makes the text wrap anew.
            s.window->resize(i % 2 ? 1000 : 1200 - i * 20, 700 - (i % 3) * 40);
            bench::runFor(60);
        }
        bench::runFor(500);
        meter.stop();
        state.counters["rows"] = view->messages().size();
        state.counters["contents"] = view->listView()->cachedContents();
        state.counters["downloads"] = s.c().get(imageCacheProvider).downloadsStarted();
        report(state, "jumping 2,000 rows deep and resizing while scrolled up", meter);
    }
}

// About 2,000 characters in one of the shapes a long message takes, each with
// the word the search looks for.
const QString kSharedWord = QStringLiteral("萤火");

// Returns shape i % 6, so 50 messages give nine each of the first two shapes and eight each of the
// others. Lengths are in UTF-16 units.
QString longMessage(int i)
{
    const QStringList emoji{QStringLiteral("\u2600\uFE0F"), QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
                            QStringLiteral("1\uFE0F\u20E3"), QStringLiteral("\U0001F44D\U0001F3FD")};
    const QString han = QStringLiteral("今天大家一起在语音大厅聊天晚上八点准时开始记得带上耳机");
    auto chinese = [&](int n) {
        QString out;
        // An emoji follows the characters at k = 5, 16, 27, 38 and so on, taking the four kinds in
        // turn. Each is appended whole, so a joined sequence is never cut, and the result may pass
        // n by up to 8 units, the length of the family emoji.
        for (int k = 0; out.size() < n; ++k) {
            out += han.at(k % han.size());
            if (k % 11 == 5)
                out += emoji.at((k / 11) % emoji.size());
        }
        return out;
    };
    auto words = [](int n) {
        const QStringList w{QStringLiteral("meet"), QStringLiteral("in"), QStringLiteral("the"),
                            QStringLiteral("voice"), QStringLiteral("hall"), QStringLiteral("tonight")};
        QString out;
        for (int k = 0; out.size() < n; ++k)
            out += w.at(k % w.size()) + QLatin1Char(' ');
        return out;
    };
    switch (i % 6) {
    case 0: return QStringLiteral("标题 ") + kSharedWord + QLatin1Char('\n') + chinese(1900) + QStringLiteral("\n结尾");
    case 1: return kSharedWord + QStringLiteral(" notes\n") + words(1900) + QStringLiteral("\nThe end");
    case 2: return kSharedWord + chinese(1990);
    case 3: return kSharedWord + chinese(1950) + QStringLiteral("\n结尾");
    case 4: {
        QString out;
        for (int k = 1; out.size() < 1950; ++k)
            out += QStringLiteral("第%1行 %2 \u2600\uFE0F\n").arg(k).arg(kSharedWord);
        return out;
    }
    // A run of 1,990 letters without a space gives the layout no word boundary to wrap at.
    default: return kSharedWord + QLatin1Char(' ') + QString(1990, u'w');
    }
}

void StallLongMessagesPinnedAndSearched(benchmark::State &state)
{
    for (auto _ : state) {
        bench::SignedIn s;
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - 100LL * 60000;
        s.service.run([&] {
            fake::FakeState &st = s.service.state();
            for (int i = 0; i < 50; ++i)
                st.addMessage(s.general, s.bob, longMessage(i), QJsonObject{{"pinned", true}}, start + qint64(i) * 60000);
        });
        s.warmUp();
        auto *page = new ChatPage(s.c(), channelOf(s, s.general), true);
        s.show(page);
        bench::runUntil([&] { return !page->chatView()->loading(); }, 20000);
        bench::runFor(500);
        // Reset only after the chat has loaded and settled, so the figures cover the pinned list
        // and the search, not the opening of the channel.
        bench::resetPeak();
        bench::StallMeter meter;
        meter.start();
        page->pinnedButton()->click();
        PinnedMessagesSheet *pinned = nullptr;
        bench::runUntil([&] {
            // Looked up afresh on every poll, as the sheet may not exist yet right after the
            // click. The pointer stays null if none appears in time, hence the checks below.
            pinned = s.window->findChild<PinnedMessagesSheet *>();
            return pinned && !pinned->loading();
        }, 20000);
        bench::runFor(800); // the sheet rises and its tiles paint
        // Counted before the sheet is dismissed; the wait below lasts until it is gone from the
        // window, after which the pointer must not be used.
        const int pinnedTiles = pinned ? int(pinned->tiles().size()) : 0;
        if (pinned)
            IosSheet::of(pinned)->dismiss();
        bench::runUntil([&] { return !s.window->findChild<PinnedMessagesSheet *>(); }, 5000);
        page->searchButton()->click();
        ChannelSearchPage *search = nullptr;
        bench::runUntil([&] {
            search = qobject_cast<ChannelSearchPage *>(s.window->navigator().top());
            return search != nullptr;
        }, 5000);
        bench::runFor(400);
        if (search) {
            // Typed through the input method, as Chinese is, then Enter.
            QInputMethodEvent typed;
            typed.setCommitString(kSharedWord);
            QApplication::sendEvent(search->searchBar()->field(), &typed);
            QTest::keyClick(search->searchBar()->field(), Qt::Key_Return);
        }
        // Both conditions are needed: the wait must neither end before a search has run nor while
        // one is still loading.
        bench::runUntil([&] { return search && search->searched() && !search->loading(); }, 20000);
        bench::runFor(800); // the hits paint
        meter.stop();
        // These counts tell a real run from an empty one: 0 tiles or hits means the stall figure
        // does not cover that part.
        state.counters["pinned_tiles"] = pinnedTiles;
        state.counters["hits"] = search ? int(search->tiles().size()) : 0;
        report(state, "opening the pinned list and searching a channel of 50 long messages", meter);
    }
}

// Benchmarks run in the order registered, so these three come before the first call of input() and
// their peaks do not include the 100,000 messages. One iteration each, as the result is in the
// counters; the time column also contains their setup.
BENCHMARK(StallOpenAndScrollPictures)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(StallJumpDeepAndResize)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(StallLongMessagesPinnedAndSearched)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(OpenToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(Fling)->Unit(benchmark::kMillisecond)->UseManualTime()->Arg(600)->Iterations(2);
BENCHMARK(OlderPageKeepsTheAnchor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(ParseMarkup)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    pinLocalTimeZone();
    // QApplication picks its platform when constructed, so this must come first. A value already
    // in the environment wins, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Takes the file name before the library checks the arguments, where a leftover one would be
    // reported as unrecognized and end the program with 1.
    inputFile() = bench::takeInputArgument(argc, argv, qEnvironmentVariable("ZUNO_BENCH_CHAT_JSONL"));
    bench::resetPeak();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The peak counts from the last reset. When a Stall benchmark has run, that is the reset
    // inside the last of them, not the one at the start of main().
    std::printf("peak memory: %.1f MB (resident now %.1f MB)\n", bench::mb(bench::procStatus("VmHWM:")),
                bench::mb(bench::procStatus("VmRSS:")));
    return 0;
}
