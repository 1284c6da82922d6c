// Pictures of whole screens compared with the references kept beside this file.
// A screen passes when at most kMaxDifferentPixels of its pixels differ by more
// than kChannelTolerance levels in some channel from its reference. With
// ZUNO_UPDATE_SCREENS=1 in the environment the references are rewritten instead.
#pragma once

#include <QAnimationDriver>
#include <QImage>
#include <QString>

class QWidget;

namespace zuno::test {

constexpr int kChannelTolerance = 16;
constexpr int kMaxDifferentPixels = 200;

// The window's own backing store, without the windows over it.
QImage backingStoreOf(QWidget *w);

// What `window` shows on screen: its backing store after a full repaint, with
// the windows over it (menus, tooltips) drawn where they stand.
QImage shownPicture(QWidget *window);

// Pixels of `a` and `b` (same size) differing by more than the tolerance in
// some channel; `diff`, when given, gets a picture of them: `a` faded, the
// differing pixels in red.
int differingPixels(const QImage &a, const QImage &b, QImage *diff = nullptr);

struct ScreenVerdict {
    bool pass = false;
    QString message; // names the pictures written on failure
};

// Compares `shot` with the reference `<name>.png`; on failure writes the
// picture drawn and a difference picture under test-artifacts/screens/.
ScreenVerdict checkScreen(const QImage &shot, const QString &name);

bool updatingReferences();

// Qt's animations (sheets sliding, dots, spinners) on a clock of their own
// that moves only when stepped, so each picture catches them at the same frame.
class SteppedAnimations final : public QAnimationDriver {
public:
    qint64 elapsed() const override { return now_; }
    // Moves the animations on by `ms`, a frame at a time.
    void step(qint64 ms);
    static SteppedAnimations *instance;

private:
    qint64 now_ = 0;
};

} // namespace zuno::test
