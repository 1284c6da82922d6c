// One per window: everything the window shows, in layers. Pages (the navigator)
// lie lowest, then bars and banners, sheets, menus, dialogs, and snack bars on top,
// so a snack bar stays visible above an open sheet and outlives it. A sheet, menu
// or dialog hands the keyboard focus back to where it was when it closes.
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace zuno {

class Navigator;
class ProviderContainer;
class SnackBarHost;
class Theme;

enum class OverlayLayer { Page = 0, Bar = 1, Sheet = 2, Menu = 3, Dialog = 4, Snack = 5 };

class OverlayHost : public QWidget {
    Q_OBJECT
public:
    explicit OverlayHost(ProviderContainer &container, QWidget *parent = nullptr);
    ~OverlayHost() override;

    // The host of the window that holds `widget` (its own ancestor first), or null.
    static OverlayHost *of(const QWidget *widget);

    ProviderContainer &container() const { return container_; }
    Theme &theme() const;
    Navigator &navigator() const { return *navigator_; }
    SnackBarHost &snackBars() const { return *snacks_; }

    // Takes `widget` into a layer. A filling overlay always covers the whole host;
    // otherwise its owner places it (listen to resized()). The overlay leaves the
    // layer when it is destroyed.
    void addOverlay(QWidget *widget, OverlayLayer layer, bool fill = true);
    // Overlays of a layer, lowest first.
    QList<QWidget *> overlays(OverlayLayer layer) const;
    // The layer an overlay is in, or -1.
    int layerOf(const QWidget *widget) const;
    // Whether a sheet, menu or dialog is shown above whatever holds `widget`:
    // the keys are then that overlay's.
    bool coveredByModal(const QWidget *widget) const;

signals:
    void resized(QSize size);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        const QObject *key; // the widget, still known while it is destroyed
        OverlayLayer layer;
        bool fill;
        // Sheets, menus and dialogs: what had the focus when the overlay opened.
        QPointer<QWidget> focusBefore;
        bool focusReturned = false;
    };
    static bool isModal(OverlayLayer layer);
    void returnFocus(Entry &entry, const QWidget *closing);
    void restack();
    void prune();

    ProviderContainer &container_;
    Navigator *navigator_ = nullptr;
    SnackBarHost *snacks_ = nullptr;
    std::vector<Entry> entries_;
};

} // namespace zuno
