#pragma once

#include "Text.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

class QLabel;
class QWidget;

namespace lanzhou {

/// Tips that show after the pointer has rested on a control for a while and vanish after a
/// display time, when the pointer leaves, or on any mouse button or key press in the program;
/// CR LF in a tip breaks its lines.
class TipProvider : public QObject {
    Q_OBJECT

public:
    /// Colours and timing of one window's tips.
    struct Style {
        int showDelayMs = 600;
        int displayMs = 5000;
        QColor background;
        QColor border;
    };

    /// A provider whose tips follow `style`; owned by `parent`.
    TipProvider(Style style, QObject* parent);
    ~TipProvider() override;

    /// Gives `control` the GBK tip `tip`; a later call replaces it.
    void attach(QWidget* control, const Text& tip);

    /// The colours and timing of these tips.
    const Style& style() const { return m_style; }
    /// The tip text attached to `control`, as shown (Unicode, line breaks as "\n").
    QString tipFor(const QWidget* control) const;
    /// The tip window while one is shown; null otherwise.
    QLabel* visibleTip() const;
    /// The timer that shows a tip once the pointer has rested (exposed so tests need no sleeps).
    QTimer& showTimer() { return m_showTimer; }
    /// The timer that hides a shown tip after its display time.
    QTimer& hideTimer() { return m_hideTimer; }

public slots:
    /// Shows the pending control's tip near the pointer; what the show timer runs.
    void showPendingTip();
    /// Hides the tip and forgets the pending control.
    void hideTip();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Watches the whole application for presses while a tip waits or shows.
    void watchPresses(bool on);

    Style m_style;
    QHash<const QWidget*, QString> m_tips;
    QPointer<QWidget> m_pending;
    QPoint m_pointer;
    QTimer m_showTimer;
    QTimer m_hideTimer;
    QLabel* m_tipWindow = nullptr;
    bool m_watchingPresses = false;
};

} // namespace lanzhou
