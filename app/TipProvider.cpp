/*
 * Shows delayed tips for attached controls in one shared frameless label. An event filter on each
 * control starts a single-shot show timer when the pointer rests over it, and hides the tip on
 * leave, presses or the wheel. While a tip waits or shows, the same filter is installed on the
 * whole application, so a press in any widget dismisses it.
 */
#include "TipProvider.h"

#include "QtText.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

namespace lanzhou {

namespace {

QString tipText(const Text& tip) {
    QString text = toQString(tip);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace

TipProvider::TipProvider(Style style, QObject* parent) : QObject(parent), m_style(style) {
    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(m_style.showDelayMs);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(m_style.displayMs);
    connect(&m_showTimer, &QTimer::timeout, this, &TipProvider::showPendingTip);
    connect(&m_hideTimer, &QTimer::timeout, this, &TipProvider::hideTip);
}

TipProvider::~TipProvider() {
    // Removes the application-wide filter before the object goes, so qApp does not call into a
    // destroyed filter.
    watchPresses(false);
    delete m_tipWindow;
}

void TipProvider::attach(QWidget* control, const Text& tip) {
    // The filter and destroyed hook are added once per control; attaching again only replaces the
    // text.
    if (!m_tips.contains(control)) {
        control->installEventFilter(this);
        control->setAttribute(Qt::WA_Hover);
        // Dropping the entry on destruction keeps m_tips from holding a dangling key.
        connect(control, &QObject::destroyed, this, [this, control] { m_tips.remove(control); });
    }
    m_tips.insert(control, tipText(tip));
}

QString TipProvider::tipFor(const QWidget* control) const {
    return m_tips.value(control);
}

QLabel* TipProvider::visibleTip() const {
    return m_tipWindow != nullptr && m_tipWindow->isVisible() ? m_tipWindow : nullptr;
}

void TipProvider::showPendingTip() {
    // The wait may have been cancelled, or the control destroyed, after the timer started.
    if (m_pending == nullptr || !m_tips.contains(m_pending))
        return;
    if (m_tipWindow == nullptr) {
        // Created once with no parent, so it floats as a top-level tip window; the destructor
        // deletes it.
        m_tipWindow = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        m_tipWindow->setObjectName(QStringLiteral("tipWindow"));
        m_tipWindow->setTextFormat(Qt::PlainText);
        m_tipWindow->setMargin(6);
        m_tipWindow->setFont(QFont(QStringLiteral("宋体"), 9));
        m_tipWindow->setStyleSheet(QStringLiteral("QLabel { color: black; background: %1; "
                                                  "border: 1px solid %2; border-radius: 6px; }")
                                       .arg(m_style.background.name(), m_style.border.name()));
    }
    m_tipWindow->setText(m_tips.value(m_pending));
    m_tipWindow->adjustSize();
    // Placed 12 pixels right of and 18 below the pointer position recorded when the wait began.
    m_tipWindow->move(m_pointer + QPoint(12, 18));
    m_tipWindow->show();
    m_hideTimer.start();
    watchPresses(true);
}

void TipProvider::hideTip() {
    m_showTimer.stop();
    m_hideTimer.stop();
    if (m_tipWindow != nullptr)
        m_tipWindow->hide();
    watchPresses(false);
}

void TipProvider::watchPresses(bool on) {
    // The flag makes repeated calls do nothing and keeps install and remove paired.
    if (on == m_watchingPresses)
        return;
    m_watchingPresses = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool TipProvider::eventFilter(QObject* watched, QEvent* event) {
    // While a tip waits or shows, a press anywhere ends it: a mouse button in a child of the
    // control (an editor's viewport gets the editor's presses) or a key in any control.
    if (watched->isWidgetType()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            if (m_watchingPresses) {
                hideTip();
                m_pending = nullptr;
            }
            break;
        default:
            break;
        }
    }
    auto* control = qobject_cast<QWidget*>(watched);
    // Events for controls without a tip arrive only through the application-wide filter and need
    // nothing more.
    if (control == nullptr || !m_tips.contains(control))
        return false;
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::MouseMove:
    case QEvent::HoverMove:
        // The pointer must rest: every move starts the wait again, unless the tip is shown.
        if (visibleTip() == nullptr || m_pending != control) {
            m_pending = control;
            m_pointer = QCursor::pos();
            m_showTimer.start();
            watchPresses(true);
        }
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::Hide:
        hideTip();
        m_pending = nullptr;
        break;
    default:
        break;
    }
    return false; // the control still handles every event itself
}

} // namespace lanzhou
