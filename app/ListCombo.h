#pragma once

#include <QComboBox>

namespace lanzhou {

/// An editable combo whose `picked` signal means one thing only: the user chose an item from the
/// open list (the current one included). Typing, leaving the field, Return, the arrow keys and the
/// wheel pick nothing, and typed text is never completed from the items.
class ListCombo : public QComboBox {
    Q_OBJECT

public:
    /// An editable combo with no items yet.
    explicit ListCombo(QWidget* parent = nullptr);

    /// Closes the open list; a pick that closed it is reported through `picked`.
    void hidePopup() override;

signals:
    /// The user picked item `index` from the open list; its text is already in the field.
    void picked(int index);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Set while the list closes: Qt reports a pick from the list as `activated` right after
    // closing it, and every other `activated` (a typed match on leaving the field, Return,
    // arrow keys, the wheel) without closing it.
    bool m_listClosing = false;
};

} // namespace lanzhou
