#include "ListCombo.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWheelEvent>

namespace lanzhou {

namespace {

// Keys that would step through the items of a closed combo or take the typed text as a pick.
bool picksWithoutList(const QKeyEvent* event) {
    if (event->modifiers() & Qt::AltModifier)
        return false; // Alt+Up and Alt+Down open and close the list
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        return false;
    }
}

} // namespace

ListCombo::ListCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The default completer would turn a typed 5 into 5000.
    setCompleter(nullptr);
    lineEdit()->installEventFilter(this);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!m_listClosing)
            return;
        m_listClosing = false;
        emit picked(index);
    });
}

void ListCombo::hidePopup() {
    m_listClosing = true;
    QComboBox::hidePopup();
    // A list closed without a pick (Esc, a click elsewhere) must not make a later activation
    // look like one.
    QTimer::singleShot(0, this, [this] { m_listClosing = false; });
}

void ListCombo::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

void ListCombo::keyPressEvent(QKeyEvent* event) {
    if (picksWithoutList(event)) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool ListCombo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::KeyPress &&
        picksWithoutList(static_cast<QKeyEvent*>(event)))
        return true;
    return QComboBox::eventFilter(watched, event);
}

} // namespace lanzhou
